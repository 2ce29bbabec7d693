#include "core/Store/Slug.hpp"

#include "core/Base/StoreError.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta {

bool Slug::isValid(std::string_view text) {
    if (text.empty() || text.size() > maxLength || text.front() == '-') {
        return false;
    }
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

void Slug::validate(std::string_view text, std::string_view what) {
    if (!isValid(text)) {
        throw StoreError::invalidID(std::string(what) + " slug \"" + std::string(text) +
                                    "\" is not valid: use a-z, 0-9 and -, no leading hyphen, at most " +
                                    std::to_string(maxLength) + " characters");
    }
}

std::string Slug::make(std::string_view title, std::size_t limit) {
    std::u32string lower = TextRules::scalars(TextRules::lowercased(title));
    std::string slug;
    bool previousSeparator = false;
    for (char32_t scalar : lower) {
        bool taken = (scalar >= U'a' && scalar <= U'z') || (scalar >= U'0' && scalar <= U'9');
        if (taken) {
            if (previousSeparator && !slug.empty()) {
                slug += '-';
            }
            slug += static_cast<char>(scalar);
            previousSeparator = false;
        } else {
            previousSeparator = true;
        }
        if (slug.size() >= limit) {
            break;
        }
    }
    if (slug.size() > limit) {
        slug.resize(limit);
    }
    while (!slug.empty() && slug.back() == '-') {
        slug.pop_back();
    }
    return slug;
}

} // namespace korvanta
