/*
 * Builds the --help text from what a concrete command returns for its usage, description and
 * options. The option rows are collected first, because the help column can be placed only once
 * the widest left part is known.
 */
#include "cli/Base/Command.hpp"

#include <algorithm>

namespace korvanta::cli {

std::string Command::help() const {
    std::string text;
    bool first = true;
    for (const auto& line : usage()) {
        text += first ? "Usage: " : "  or:  ";
        text += line;
        text += '\n';
        first = false;
    }
    text += description();
    text += "\n\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& option : options()) {
        std::string left = "      --" + option.name;
        if (option.takesValue()) {
            left += "=" + option.valueName;
        }
        rows.emplace_back(left, option.help);
    }
    // Added for every command, since Arguments::parse takes help outside the option table.
    rows.emplace_back("  -h, --help", "display this help and exit");
    std::size_t width = 0;
    for (const auto& row : rows) {
        width = std::max(width, row.first.size());
    }
    // The cap keeps one long option from pushing the column far right. At width 30, a 20-character
    // left part gets 12 spaces; one of 34 puts its help on the next line, indented 32.
    width = std::min<std::size_t>(width, 30);
    for (const auto& [left, right] : rows) {
        text += left;
        if (left.size() < width) {
            text += std::string(width - left.size(), ' ');
            text += "  ";
        } else if (left.size() > width) {
            text += "\n" + std::string(width + 2, ' ');
        } else {
            text += "  ";
        }
        text += right;
        text += '\n';
    }
    return text;
}

} // namespace korvanta::cli
