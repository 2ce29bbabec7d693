#pragma once

namespace korvanta::app {

// The project window's view models for QML, in the module "Korvanta.Shell": `SidebarModel`,
// `ChatPillModel` and `RecentProjectList`. Registered once, before any window is loaded.
class ShellTypes {
public:
    static constexpr const char* uri = "Korvanta.Shell";
    static void registerTypes();
};

} // namespace korvanta::app
