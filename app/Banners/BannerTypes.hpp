#pragma once

namespace korvanta::app {

// The main window's banners and the requirements sheet for QML, in the module
// "Korvanta.Banners": `ToolsBanner`, `GitIgnoreBanner`, `RequirementsSheet` and
// `CommandFieldModel`. Registered once, before any window is loaded.
class BannerTypes {
public:
    static constexpr const char* uri = "Korvanta.Banners";
    static void registerTypes();
};

} // namespace korvanta::app
