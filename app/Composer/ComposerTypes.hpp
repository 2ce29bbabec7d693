#pragma once

namespace korvanta::app {

// The composer's types for QML, in the module "Korvanta.Composer": `ComposerController` and
// `ComposerDropArea`. Registered once, before any window is loaded.
class ComposerTypes {
public:
    static constexpr const char* uri = "Korvanta.Composer";
    static void registerTypes();
};

} // namespace korvanta::app
