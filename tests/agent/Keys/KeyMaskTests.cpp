#include "agent/Keys/KeyMask.hpp"

#include <gtest/gtest.h>

namespace korvanta::agent {
namespace {

TEST(KeyMask, ShowsTheEndsOnlyOfLongKeys) {
    const std::string bullets = "\u2022\u2022\u2022\u2022";
    struct Case {
        std::string key;
        std::string mask;
    };
    const Case cases[] = {
        {"", bullets},
        {"short", bullets},
        {"sk-123456789", bullets},                     // 12 characters
        {"sk-1234567890123456", bullets},              // 19 characters
        {"sk-12345678901234567", "sk-\u20264567"},     // 20 characters
        {"sk-proj-abcdefghijklmnopqrstuvwxyz0123", "sk-\u20260123"},
        {"  \n\tsk-12345678901234567 \r\n", "sk-\u20264567"},     // the white space does not count
        {" \n sk-1234567890123456\n\n", bullets},
        // Characters, not bytes: an emoji with a skin tone is one character.
        {"\U0001F44D\U0001F3FDab" + std::string(14, 'x') + "cd\u00e9\U0001F600", "\U0001F44D\U0001F3FDab\u2026cd\u00e9\U0001F600"},
        {"\U0001F44D\U0001F3FDab" + std::string(12, 'x') + "cd\u00e9\U0001F600", bullets},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeyMask::mask(c.key), c.mask) << c.key;
    }
}

} // namespace
} // namespace korvanta::agent
