#include "app/App/SettingsPane.hpp"

namespace korvanta::app {

std::string_view SettingsPanes::rawValue(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::general:
        return "general";
    case SettingsPane::imageModel:
        return "imageModel";
    case SettingsPane::about:
        return "about";
    }
    return "general";
}

std::optional<SettingsPane> SettingsPanes::fromRawValue(std::string_view raw) {
    for (SettingsPane pane : allCases) {
        if (rawValue(pane) == raw) {
            return pane;
        }
    }
    return std::nullopt;
}

std::string_view SettingsPanes::title(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::general:
        return "General";
    case SettingsPane::imageModel:
        return "Image Model";
    case SettingsPane::about:
        return "About";
    }
    return "General";
}

std::string_view SettingsPanes::symbol(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::general:
        return "gearshape.fill";
    case SettingsPane::imageModel:
        return "photo.on.rectangle.angled";
    case SettingsPane::about:
        return "info.circle.fill";
    }
    return "gearshape.fill";
}

QColor SettingsPanes::color(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::general:
        return QColor(142, 142, 147);
    case SettingsPane::imageModel:
        return QColor(162, 95, 224);
    case SettingsPane::about:
        return QColor(10, 132, 255);
    }
    return QColor(142, 142, 147);
}

std::vector<SettingsPanes::Group> SettingsPanes::groups() {
    return {Group{std::nullopt, {allCases.begin(), allCases.end()}}};
}

} // namespace korvanta::app
