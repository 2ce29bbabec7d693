#pragma once

namespace korvanta::app {

// The chat pane's models for QML, in the module "Korvanta.Pane": `PaneHeader`, `ComposerBlock`
// and `ChatStates`. Registered once, before any window is loaded.
class PaneTypes {
public:
    static constexpr const char* uri = "Korvanta.Pane";
    static void registerTypes();
};

} // namespace korvanta::app
