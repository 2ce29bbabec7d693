#pragma once

#include <optional>
#include <string>

namespace korvanta::agent {

// The menu item that opens one maker's submenu: its title, an optional second line, and whether
// it carries the check mark.
struct MenuParent {
    std::string title;
    std::optional<std::string> subtitle;
    bool checked = false;

    friend bool operator==(const MenuParent&, const MenuParent&) = default;
};

} // namespace korvanta::agent
