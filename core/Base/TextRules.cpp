#include "core/Base/TextRules.hpp"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace korvanta {

namespace {

icu::UnicodeString toICU(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string fromICU(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string TextRules::lowercased(std::string_view text) {
    icu::UnicodeString value = toICU(text);
    value.toLower(icu::Locale::getRoot());
    return fromICU(value);
}

std::string TextRules::uppercased(std::string_view text) {
    icu::UnicodeString value = toICU(text);
    value.toUpper(icu::Locale::getRoot());
    return fromICU(value);
}

bool TextRules::equalsIgnoringCase(std::string_view a, std::string_view b) {
    return toICU(a).caseCompare(toICU(b), U_FOLD_CASE_DEFAULT) == 0;
}

bool TextRules::isWhiteSpace(char32_t scalar) { return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE); }

std::u32string TextRules::scalars(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    int32_t i = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string TextRules::utf8(char32_t scalar) {
    std::string out;
    uint8_t buffer[4];
    int32_t i = 0;
    UBool error = false;
    U8_APPEND(buffer, i, 4, static_cast<UChar32>(scalar), error);
    if (error) {
        return "\xEF\xBF\xBD";
    }
    out.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(i));
    return out;
}

std::string TextRules::utf8(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars) {
        uint8_t buffer[4];
        int32_t i = 0;
        UBool error = false;
        U8_APPEND(buffer, i, 4, static_cast<UChar32>(c), error);
        if (error) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(i));
        }
    }
    return out;
}

std::string TextRules::validUTF8(std::string_view text) {
    // Most text is valid already: hand it back as it stands and rebuild only text that is not.
    int32_t i = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            return utf8(scalars(text));
        }
    }
    return std::string(text);
}

std::string TextRules::trimmed(std::string_view text) {
    std::u32string value = scalars(text);
    std::size_t start = 0;
    std::size_t end = value.size();
    while (start < end && isWhiteSpace(value[start])) {
        ++start;
    }
    while (end > start && isWhiteSpace(value[end - 1])) {
        --end;
    }
    return utf8(std::u32string_view(value).substr(start, end - start));
}

std::string TextRules::trimmedEnd(std::string_view text) {
    std::u32string value = scalars(text);
    std::size_t end = value.size();
    while (end > 0 && isWhiteSpace(value[end - 1])) {
        --end;
    }
    return utf8(std::u32string_view(value).substr(0, end));
}

std::size_t TextRules::scalarCount(std::string_view text) { return scalars(text).size(); }

std::size_t TextRules::utf16Length(std::string_view text) {
    std::size_t count = 0;
    for (char32_t c : scalars(text)) {
        count += c > 0xFFFF ? 2 : 1;
    }
    return count;
}

namespace {

// Calls back with the UTF-16 boundary of each grapheme cluster; stops when it returns false.
template <typename Visit>
void forEachGrapheme(const icu::UnicodeString& text, Visit visit) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        return;
    }
    it->setText(text);
    int32_t previous = it->first();
    for (int32_t next = it->next(); next != icu::BreakIterator::DONE; next = it->next()) {
        if (!visit(previous, next)) {
            return;
        }
        previous = next;
    }
}

} // namespace

std::size_t TextRules::graphemeCount(std::string_view text) {
    icu::UnicodeString value = toICU(text);
    std::size_t count = 0;
    forEachGrapheme(value, [&](int32_t, int32_t) {
        ++count;
        return true;
    });
    return count;
}

std::string TextRules::graphemePrefix(std::string_view text, std::size_t count) {
    icu::UnicodeString value = toICU(text);
    int32_t end = 0;
    std::size_t taken = 0;
    forEachGrapheme(value, [&](int32_t, int32_t next) {
        if (taken == count) {
            return false;
        }
        ++taken;
        end = next;
        return true;
    });
    return fromICU(value.tempSubString(0, end));
}

} // namespace korvanta
