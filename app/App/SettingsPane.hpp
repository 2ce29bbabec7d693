#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include <QColor>

namespace korvanta::app {

// The pages of the settings window, in sidebar order.
enum class SettingsPane { general, imageModel, about };

struct SettingsPanes {
    static constexpr std::array<SettingsPane, 3> allCases = {SettingsPane::general, SettingsPane::imageModel,
                                                             SettingsPane::about};
    // "general", "imageModel", "about"; exact and case-sensitive.
    static std::string_view rawValue(SettingsPane pane);
    static std::optional<SettingsPane> fromRawValue(std::string_view raw);
    static std::string_view title(SettingsPane pane);
    static std::string_view symbol(SettingsPane pane);
    static QColor color(SettingsPane pane);

    // The sidebar's groups: one untitled group of every pane.
    struct Group {
        std::optional<std::string_view> title;
        std::vector<SettingsPane> panes;
    };
    static std::vector<Group> groups();
};

} // namespace korvanta::app
