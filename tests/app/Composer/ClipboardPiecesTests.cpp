// The composer's own clipboard flavour: its exact form, and strict reading of what any
// application may have put there.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/Composer/ClipboardPieces.hpp"

using namespace korvanta::app;

namespace {

// Spliced into the JSON texts below, so it stays in the 8-4-4-4-12 form of hexadecimal digits that
// a pill must have to be read.
const std::string uuid = "0E3C9A52-7D1B-4C7A-9F5E-2B8D6A1C4E90";

TEST(ClipboardPieces, TextAndPillsAreOneKeyObjectsInOrder) {
    std::string encoded = ClipboardPieces::encode({ClipboardPiece::text("hi"), ClipboardPiece::pill(uuid),
                                                   ClipboardPiece::text(" a/b \"q\"")});
    // Compared character by character, so the writer's exact form is fixed: no spaces, quotes
    // escaped, slashes left bare, and the array in the order of the pieces.
    EXPECT_EQ(encoded, R"([{"text":{"_0":"hi"}},{"pill":{"_0":")" + uuid + R"("}},{"text":{"_0":" a/b \"q\""}}])");
    auto decoded = ClipboardPieces::decode(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (std::vector<ClipboardPiece>{ClipboardPiece::text("hi"), ClipboardPiece::pill(uuid),
                                                     ClipboardPiece::text(" a/b \"q\"")}));
}

// An empty array is a valid copy of no pieces and gives an empty vector, whereas nullopt means
// that the data as a whole was refused.
TEST(ClipboardPieces, ReadingIsStrictAboutEveryPieceAndLenientAboutUnknownMembers) {
    struct Case {
        std::string data;
        std::optional<std::vector<ClipboardPiece>> expected;
    };
    // The refused rows go from the piece inwards and then outwards: two kinds in one object, no
    // kind, a wrong inner key, a value of the wrong type, an id one digit short in its last group,
    // then a bare string, an object instead of the array, a missing bracket, no data, and a byte
    // 0xFF, which never occurs in UTF-8.
    const std::vector<Case> cases = {
        {"[]", std::vector<ClipboardPiece>{}},
        // Escaped slashes, as other writers put them, and members nobody knows.
        {R"([{"text":{"_0":"a\/b","x":1},"note":true}])", std::vector<ClipboardPiece>{ClipboardPiece::text("a/b")}},
        // Lower-case ids are ids too.
        {R"([{"pill":{"_0":"0e3c9a52-7d1b-4c7a-9f5e-2b8d6a1c4e90"}}])",
         std::vector<ClipboardPiece>{ClipboardPiece::pill("0e3c9a52-7d1b-4c7a-9f5e-2b8d6a1c4e90")}},
        // One bad piece fails the whole copy.
        {R"([{"text":{"_0":"a"}},{"text":{"_0":"b"},"pill":{"_0":")" + uuid + R"("}}])", std::nullopt},
        {R"([{"text":{"_0":"a"}},{}])", std::nullopt},
        {R"([{"text":{"_1":"a"}}])", std::nullopt},
        {R"([{"text":{"_0":5}}])", std::nullopt},
        {R"([{"text":"a"}])", std::nullopt},
        {R"([{"pill":{"_0":"not-a-uuid"}}])", std::nullopt},
        {R"([{"pill":{"_0":"0E3C9A52-7D1B-4C7A-9F5E-2B8D6A1C4E9"}}])", std::nullopt},
        {R"(["text"])", std::nullopt},
        {R"({"text":{"_0":"a"}})", std::nullopt},
        {"[{\"text\":{\"_0\":\"a\"}}", std::nullopt},
        {"", std::nullopt},
        {"[{\"text\":{\"_0\":\"\xff\"}}]", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClipboardPieces::decode(c.data), c.expected) << c.data;
    }
}

} // namespace
