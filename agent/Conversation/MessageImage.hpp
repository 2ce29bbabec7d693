#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::agent {

// One image attached to a user turn: its media type and its bytes in standard Base64. In the
// turn's text it stands as a numbered placeholder, "[Image #N]".
struct MessageImage {
    std::string mediaType;
    std::string base64;

    static constexpr std::int32_t maxNumber = 999999;

    // "[Image #" + number + "]"
    static std::string placeholder(std::int64_t number);

    struct Placeholder {
        // Byte range of the whole placeholder in the UTF-8 text.
        std::size_t location = 0;
        std::size_t length = 0;
        std::int32_t number = 0;
        bool operator==(const Placeholder&) const = default;
    };
    // Every placeholder of the text, in text order: "[Image #", 1 to 6 digits without a leading
    // zero, "]".
    static std::vector<Placeholder> placeholders(std::string_view text);

    bool operator==(const MessageImage&) const = default;
};

} // namespace korvanta::agent
