#pragma once

namespace korvanta::app {

// Makes the settings window's models known to QML under "Korvanta.Settings": GeneralPaneModel,
// AboutPaneModel and Acknowledgements. Once, before the settings window is made.
struct SettingsTypes {
    static void install();
};

} // namespace korvanta::app
