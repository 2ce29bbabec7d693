#pragma once

#include <string>
#include <string_view>

namespace korvanta::app {

// Text the user decides on (a command a permission card asks about) with nothing hidden in it:
// control characters other than line feeds and tabs, and the characters that reorder, join or
// hide text (bidirectional controls, zero-width characters), are shown as a visible mark. A
// carriage return, which could draw a later part over an earlier one, shows as "␍". Invalid
// UTF-8 becomes U+FFFD.
class VisibleText {
public:
    VisibleText() = delete;

    static std::string of(std::string_view text);
};

} // namespace korvanta::app
