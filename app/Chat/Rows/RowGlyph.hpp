#pragma once

#include <string>

namespace korvanta::app {

// The state glyph of a transcript line: a symbol name and the colour it is drawn in.
struct RowGlyph {
    enum class Tone { amber, green, fail, quaternary };

    std::string symbol;
    Tone tone = Tone::quaternary;

    static RowGlyph done() { return {"checkmark", Tone::green}; }
    static RowGlyph failed() { return {"xmark", Tone::fail}; }
    static RowGlyph withdrawn() { return {"minus", Tone::quaternary}; }

    bool operator==(const RowGlyph&) const = default;
};

} // namespace korvanta::app
