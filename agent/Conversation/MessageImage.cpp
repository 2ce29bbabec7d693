/*
 * Writes numbered image placeholders and finds them again with a forward scan over the bytes of
 * the text.
 */
#include "agent/Conversation/MessageImage.hpp"

#include <charconv>

namespace korvanta::agent {

std::string MessageImage::placeholder(std::int64_t number) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, number);
    return "[Image #" + std::string(digits, result.ptr) + "]";
}

std::vector<MessageImage::Placeholder> MessageImage::placeholders(std::string_view text) {
    static constexpr std::string_view opening = "[Image #";
    std::vector<Placeholder> found;
    std::size_t at = text.find(opening);
    while (at != std::string_view::npos) {
        std::size_t digitsStart = at + opening.size();
        std::size_t end = digitsStart;
        // Reads up to 7 digits, one more than allowed, so that a longer number is refused and not
        // cut: "[Image #1234567]" gives a count of 7.
        while (end < text.size() && end - digitsStart < 7 && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
        std::size_t count = end - digitsStart;
        if (count >= 1 && count <= 6 && text[digitsStart] != '0' && end < text.size() && text[end] == ']') {
            std::int32_t number = 0;
            std::from_chars(text.data() + digitsStart, text.data() + end, number);
            found.push_back({at, end + 1 - at, number});
            at = text.find(opening, end + 1);
        } else {
            // Moves on by one byte only, so an opening inside the refused stretch is still found:
            // "[Image #[Image #2]" yields number 2.
            at = text.find(opening, at + 1);
        }
    }
    return found;
}

} // namespace korvanta::agent
