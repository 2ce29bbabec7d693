#pragma once

#include <memory>

#include "app/App/OnboardingPart.hpp"
#include "app/Onboarding/OnboardingModel.hpp"

namespace korvanta::app {

// The first-run walkthrough's model as the application model reaches it. GUI thread only.
class OnboardingBridge final : public OnboardingPart {
public:
    explicit OnboardingBridge(QSettings& defaults) : model_(std::make_unique<OnboardingModel>(defaults)) {}

    OnboardingModel& model() { return *model_; }

    QObject* object() override { return model_.get(); }
    void present() override { model_->present(); }
    bool shown() const override { return model_->shown(); }

private:
    std::unique_ptr<OnboardingModel> model_;
};

} // namespace korvanta::app
