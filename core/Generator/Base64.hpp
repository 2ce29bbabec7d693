#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

// Standard base64 (RFC 4648 alphabet, with padding, no line breaks).
class Base64 {
public:
    static std::string encode(std::string_view bytes);
    // Strict: the length is a multiple of 4, every character is of the alphabet, and "=" appears
    // only as one or two final padding characters. Nothing otherwise.
    static std::optional<std::string> decode(std::string_view text);
};

} // namespace korvanta
