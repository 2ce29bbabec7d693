// Compiles arbitrary glob components and matches them against arbitrary names. The input is the
// component, a line feed, then the name; each byte of the component below 0x20 quotes the
// scalar after it. Text with no operator left unquoted must take its own name (and in upper
// case) when that fits in a folder entry, and a lone unquoted "*" every name.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Permissions/GlobPattern.hpp"
#include "core/Base/TextRules.hpp"

using namespace korvanta;
using korvanta::agent::GlobPattern;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t end = input.find('\n');
    const std::string_view written = input.substr(0, end);
    const std::string name(end == std::string_view::npos ? std::string_view() : input.substr(end + 1));
    if (name.find('/') != std::string::npos) {
        return 0;
    }
    std::u32string text;
    std::vector<bool> quoted;
    bool quoteNext = false;
    bool allQuoted = true;
    for (char32_t c : TextRules::scalars(written)) {
        if (c < 0x20) {
            quoteNext = true;
            continue;
        }
        text += c;
        quoted.push_back(quoteNext);
        allQuoted = allQuoted && (quoteNext || (c != U'*' && c != U'?' && c != U'['));
        quoteNext = false;
    }
    const auto pattern = GlobPattern::compile(text, quoted, 0);
    if (!pattern) {
        if (allQuoted) {
            std::abort();  // plain text always compiles
        }
        return 0;
    }
    std::size_t work = std::size_t{1} << 20;
    (void)pattern->mayMatch(name, work);
    if (allQuoted && TextRules::utf8(text).size() <= GlobPattern::nameLimit) {
        std::string own = TextRules::utf8(text);
        work = std::size_t{1} << 20;
        if (pattern->mayMatch(own, work) == false) {
            std::abort();
        }
        for (char& c : own) {
            c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
        work = std::size_t{1} << 20;
        if (pattern->mayMatch(own, work) == false) {
            std::abort();
        }
    }
    if (text == U"*" && !quoted[0]) {
        work = std::size_t{1} << 20;
        if (pattern->mayMatch(name, work) != true) {
            std::abort();
        }
    }
    return 0;
}
