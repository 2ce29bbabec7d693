#pragma once

#include <string>
#include <string_view>

namespace korvanta {

// Text that comes from outside (an agent's standard error and messages, titles and prompts of a
// project's records) made fit to show in a notice, a row, a footer or on a terminal.
class OutsideText {
public:
    OutsideText() = delete;

    // The text without terminal control sequences (CSI such as colours, OSC such as titles,
    // device-control strings and the other escape sequences, in their 7-bit and 8-bit forms) and
    // without any other control character except line feeds and tabs; a carriage return or NEL
    // ends a line (CR LF counts once). Invalid UTF-8 becomes U+FFFD first.
    static std::string plain(std::string_view text);
};

} // namespace korvanta
