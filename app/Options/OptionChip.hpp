#pragma once

#include <string>

#include <QVariantMap>

namespace korvanta::app {

// One chip of the options popover: what it shows, whether it is on and usable, its help text,
// and (for the image providers) whether a click leads to the settings instead of choosing.
struct OptionChip {
    std::string id;
    std::string title;
    std::string symbol;
    std::string help;
    bool on = false;
    bool enabled = true;
    bool leaves = false;

    bool operator==(const OptionChip&) const = default;

    // {"id", "title", "symbol", "help", "on", "enabled", "leaves"} for the views.
    QVariantMap toMap() const {
        return {{"id", QString::fromStdString(id)},         {"title", QString::fromStdString(title)},
                {"symbol", QString::fromStdString(symbol)}, {"help", QString::fromStdString(help)},
                {"on", on},                                 {"enabled", enabled},
                {"leaves", leaves}};
    }
};

} // namespace korvanta::app
