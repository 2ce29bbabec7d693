#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QVariant>

#include "app/Composer/ImageNumbering.hpp"

using namespace korvanta;
using namespace korvanta::app;
using Part = ComposerDraft::Part;

namespace {

std::shared_ptr<const ComposerToken> imagePill(std::int64_t number, const std::string& data = "AA==") {
    return ComposerToken::make(ComposerToken::Kind::image(number, agent::MessageImage{"image/png", data}));
}

std::int64_t numberOf(const Part& part) {
    return part.tokenValue()->kind().as<ComposerToken::Kind::Image>()->number;
}

} // namespace

TEST(ImageNumberingTest, ImagePillsGetNumbersNoSentMessageOrOtherPillHolds) {
    ImageNumbering numbers;
    // Nothing sent: distinct numbers stay, and so do the tokens.
    auto one = imagePill(1);
    auto two = imagePill(2);
    auto kept = numbers.distinct({Part::token(one), Part::text(" and "), Part::token(two)}, {}, 0);
    EXPECT_EQ(kept, (std::vector<Part>{Part::token(one), Part::text(" and "), Part::token(two)}));
    EXPECT_EQ(numbers.last(), 0);

    // A pill whose number another pill already holds moves past that pill and the draft.
    auto inDraft = imagePill(4);
    auto pasted = numbers.distinct({Part::token(imagePill(4))}, {inDraft}, 4);
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(numberOf(pasted[0]), 5);
    EXPECT_EQ(numbers.last(), 5);

    // With image 3 sent and 5 handed out last: pills 2, 5 and another 5 become 6, 5 and 7; a pill
    // that occurs twice keeps one new number, and its image and thumbnail go along.
    numbers.noteSent("Before [Image #3]");
    ASSERT_EQ(numbers.sent(), 3);
    auto low = ComposerToken::make(ComposerToken::Kind::image(2, agent::MessageImage{"image/jpeg", "TE9X"}),
                                   QVariant(QStringLiteral("thumb")));
    auto first = imagePill(5);
    auto second = imagePill(5);
    const std::vector<Part> parts{Part::token(low), Part::token(first), Part::token(second), Part::token(low)};
    auto renumbered = numbers.distinct(parts, {}, ComposerDraft{parts}.highestImageNumber());
    ASSERT_EQ(renumbered.size(), 4u);
    EXPECT_EQ(numberOf(renumbered[0]), 6);
    EXPECT_EQ(renumbered[1], parts[1]);
    EXPECT_EQ(numberOf(renumbered[2]), 7);
    EXPECT_EQ(renumbered[3], renumbered[0]);
    EXPECT_NE(renumbered[0].tokenValue()->id(), low->id());
    EXPECT_EQ(renumbered[0].tokenValue()->kind().as<ComposerToken::Kind::Image>()->image,
              (agent::MessageImage{"image/jpeg", "TE9X"}));
    EXPECT_EQ(renumbered[0].tokenValue()->thumbnail(), QVariant(QStringLiteral("thumb")));
    EXPECT_EQ(numbers.last(), 7);
    // The input is left as it was.
    EXPECT_EQ(numberOf(parts[0]), 2);

    // A new conversation starts from nothing.
    numbers.noteSent("[Image #9] and [Image #12]");
    EXPECT_EQ(numbers.sent(), 12);
    numbers.reset();
    EXPECT_EQ(numbers.sent(), 0);
    EXPECT_EQ(numbers.last(), 0);
}
