// Reads arbitrary bytes as each kind of name list a command takes names from. The first byte
// chooses the kind. Every name is a piece of the text (unescaping only shortens it), and a list
// never names more files than it has lines (or NUL-ended names).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/Permissions/NameList.hpp"

using korvanta::agent::NameList;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto format = static_cast<NameList::Format>(data[0] % 3);
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto names = NameList::names(text, format);
    const char separator = format == NameList::Format::nulEnded ? '\0' : '\n';
    std::size_t pieces = 1;
    for (char c : text) {
        pieces += c == separator ? 1 : 0;
    }
    if (names.size() > pieces) {
        std::abort();
    }
    for (const auto& name : names) {
        if (name.empty() || name.size() > text.size() || name.find(separator) != std::string_view::npos) {
            // A line's name may hold a line feed only where shasum unescapes "\n".
            if (!(format == NameList::Format::checksums && !name.empty() && name.size() <= text.size())) {
                std::abort();
            }
        }
    }
    return 0;
}
