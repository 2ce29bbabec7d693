#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QObject>

namespace korvanta::app {

// What the application model needs of the first-run walkthrough (OnboardingBridge, or a test's own).
class OnboardingPart {
public:
    virtual ~OnboardingPart() = default;
    virtual QObject* object() { return nullptr; }
    // Shows the walkthrough from its first step.
    virtual void present() = 0;
    virtual bool shown() const = 0;
};

} // namespace korvanta::app
