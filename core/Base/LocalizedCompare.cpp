#include "core/Base/LocalizedCompare.hpp"

#include <memory>
#include <vector>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

namespace korvanta {

namespace {

// This thread's collator for the current default locale; rebuilt when the default changes.
icu::Collator* collator() {
    thread_local std::string localeName;
    thread_local std::unique_ptr<icu::Collator> cached;
    const icu::Locale& locale = icu::Locale::getDefault();
    if (cached == nullptr || localeName != locale.getName()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || made == nullptr) {
            return nullptr;
        }
        made->setStrength(icu::Collator::TERTIARY);
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        if (U_FAILURE(status)) {
            return nullptr;
        }
        cached = std::move(made);
        localeName = locale.getName();
    }
    return cached.get();
}

} // namespace

int LocalizedCompare::compare(std::string_view a, std::string_view b) {
    if (icu::Collator* c = collator()) {
        UErrorCode status = U_ZERO_ERROR;
        UCollationResult result = c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                 icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status)) {
            return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
        }
    }
    return a < b ? -1 : (b < a ? 1 : 0);
}

std::string LocalizedCompare::sortKey(std::string_view text) {
    if (icu::Collator* c = collator()) {
        icu::UnicodeString unicode =
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        std::vector<uint8_t> key(64 + static_cast<std::size_t>(unicode.length()) * 4);
        int32_t length = c->getSortKey(unicode, key.data(), static_cast<int32_t>(key.size()));
        if (length > static_cast<int32_t>(key.size())) {
            key.resize(static_cast<std::size_t>(length));
            length = c->getSortKey(unicode, key.data(), length);
        }
        if (length > 0 && length <= static_cast<int32_t>(key.size())) {
            // The key ends with a zero byte; "\x01" keeps every key non-empty and ordered.
            return std::string("\x01") + std::string(reinterpret_cast<const char*>(key.data()),
                                                     static_cast<std::size_t>(length - 1));
        }
    }
    return std::string("\x02") + std::string(text);
}

} // namespace korvanta
