// Feeds arbitrary bytes to the plain-text filter for outside text: the result is valid UTF-8
// without escape or control characters other than line feeds and tabs, and filtering it again
// changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/Base/OutsideText.hpp"
#include "core/Base/TextRules.hpp"

using namespace korvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string plain = OutsideText::plain(text);
    if (TextRules::validUTF8(plain) != plain) {
        std::abort();
    }
    for (char32_t c : TextRules::scalars(plain)) {
        if ((c < 0x20 && c != U'\n' && c != U'\t') || (c >= 0x7F && c <= 0x9F)) {
            std::abort();
        }
    }
    if (OutsideText::plain(plain) != plain) {
        std::abort();
    }
    return 0;
}
