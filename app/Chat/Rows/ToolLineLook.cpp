#include "app/Chat/Rows/ToolLineLook.hpp"

#include "core/Base/TextRules.hpp"

namespace korvanta::app {

bool ToolLineLook::expandable(const ToolCall& call) {
    return !call.input.empty() || (call.result && !call.result->empty());
}

RowGlyph ToolLineLook::glyph(ToolCall::State state) {
    switch (state) {
    case ToolCall::State::running:
        return {"clock", RowGlyph::Tone::amber};
    case ToolCall::State::done:
        return RowGlyph::done();
    case ToolCall::State::failed:
        return RowGlyph::failed();
    }
    return RowGlyph::done();
}

std::string ToolLineLook::resultTitle(ToolCall::State state) {
    return state == ToolCall::State::failed ? "Error" : "Result";
}

std::string ToolLineLook::block(std::string_view text) {
    if (text.size() <= blockLimit || TextRules::graphemeCount(text) <= blockLimit) {
        return std::string(text);
    }
    return TextRules::graphemePrefix(text, blockLimit) + "\n\u2026";
}

} // namespace korvanta::app
