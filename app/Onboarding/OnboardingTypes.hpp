#pragma once

namespace korvanta::app {

// The walkthrough's view types for QML, in the module "Korvanta.Onboarding": `Checklist`,
// `LatticeItem`, `HoleLayer`, `PageText` and the `OnboardingModel` it reads. Registered once,
// before any window is loaded.
class OnboardingTypes {
public:
    static constexpr const char* uri = "Korvanta.Onboarding";
    static void registerTypes();
};

} // namespace korvanta::app
