#pragma once

namespace korvanta::app {

// The composer's options for QML, in the module "Korvanta.Options": `ComposerPopoverModel` and
// `BackgroundLineModel`. Registered once, before any window is loaded.
class OptionsTypes {
public:
    static constexpr const char* uri = "Korvanta.Options";
    static void registerTypes();
};

} // namespace korvanta::app
