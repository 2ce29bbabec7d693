#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/Chat/Rows/RowGlyph.hpp"
#include "app/Chat/Rows/ToolCall.hpp"

namespace korvanta::app {

// What a tool line shows of its call: whether it opens, its glyph, and the texts of its blocks.
class ToolLineLook {
public:
    ToolLineLook() = delete;

    // Blocks show at most this many characters (grapheme clusters) of an input or a result,
    // then a line feed and "…": a command of megabytes must not stall the layout.
    static constexpr std::size_t blockLimit = 4000;

    // The line opens when it has an input, or a result that is not empty.
    static bool expandable(const ToolCall& call);
    // A clock while running, a check mark when done, a cross when failed.
    static RowGlyph glyph(ToolCall::State state);
    // "Error" for a failed call's result, else "Result".
    static std::string resultTitle(ToolCall::State state);
    // The text as a block shows it.
    static std::string block(std::string_view text);
};

} // namespace korvanta::app
