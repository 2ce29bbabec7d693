#include "core/Store/SetTitle.hpp"

#include "core/Base/TextRules.hpp"

namespace korvanta {

std::string SetTitle::stored(std::string_view title) { return TextRules::trimmed(title); }

std::optional<std::string> SetTitle::problem(std::string_view title) {
    const std::string trimmed = stored(title);
    if (trimmed.empty()) {
        return std::string(blankMessage);
    }
    if (breaksTheLine(trimmed)) {
        return std::string(lineMessage);
    }
    return std::nullopt;
}

bool SetTitle::breaksTheLine(std::string_view text) {
    for (char32_t scalar : TextRules::scalars(text)) {
        const bool control = scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F);
        if (control || scalar == 0x2028 || scalar == 0x2029) {
            return true;
        }
    }
    return false;
}

} // namespace korvanta
