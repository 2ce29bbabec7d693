#pragma once

#include <optional>

#include <QString>

namespace korvanta::app {

// How the item of one maker's submenu should look: title, an optional second line, and
// whether it shows its check mark.
struct MenuParent {
    QString title;
    std::optional<QString> subtitle;
    bool checked = false;
};

} // namespace korvanta::app
