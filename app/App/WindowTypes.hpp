#pragma once

namespace korvanta::app {

// Makes the project window's own types known to QML as the module Korvanta.Window:
// ProjectScreen, KeyMonitor, WindowCommands and the singleton WindowKeys. Once per process,
// before the main window loads.
class WindowTypes {
public:
    WindowTypes() = delete;
    static void registerTypes();
};

} // namespace korvanta::app
