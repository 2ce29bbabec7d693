/*
 * Fixes what a ComposerDraft derives from its list of parts: text, tokens, images, references,
 * attachment keys, the highest image number and blankness. The helpers build tokens and drafts
 * from plain strings, so a test can put the same pill, or a pill with the same number or slug, in
 * several places. Text and tokens keep every occurrence, while images, references and keys keep
 * one for each image number or each pair of set and slug. Equality of drafts is covered last,
 * since texts and pills follow different rules there.
 */
#include <gtest/gtest.h>

#include "app/Composer/ComposerDraft.hpp"

using korvanta::agent::AgentReference;
using korvanta::agent::MessageImage;
using korvanta::app::ComposerDraft;
using korvanta::app::ComposerToken;

namespace {

std::shared_ptr<const ComposerToken> icon(std::string set, std::string slug, std::string title) {
    return ComposerToken::make(
        ComposerToken::Kind::icon(AgentReference{std::move(set), std::move(slug), std::move(title), "/p/icon.png"}));
}

// The string is stored as the image's base64 field just as it is given, so tests can use readable
// words and find them again in images().
std::shared_ptr<const ComposerToken> image(std::int64_t number, std::string bytes) {
    return ComposerToken::make(ComposerToken::Kind::image(number, MessageImage{"image/png", std::move(bytes)}));
}

ComposerDraft draft(std::vector<ComposerDraft::Part> parts) { return ComposerDraft{std::move(parts)}; }

using Part = ComposerDraft::Part;

} // namespace

TEST(ComposerDraftTest, EmptyDraft) {
    const ComposerDraft empty;
    EXPECT_EQ(empty.text(), "");
    EXPECT_TRUE(empty.references().empty());
    EXPECT_TRUE(empty.images().empty());
    EXPECT_TRUE(empty.tokens().empty());
    EXPECT_EQ(empty.highestImageNumber(), 0);
    EXPECT_TRUE(empty.isBlank());
    EXPECT_TRUE(empty.attachmentKeys().empty());
}

TEST(ComposerDraftTest, BlanknessCountsEveryUnicodeWhiteSpaceAndNoPill) {
    // Besides the ASCII blanks this has a no-break space, a line separator and an ideographic
    // space, which a byte-wise isspace test would miss. All parts have to be blank for the draft
    // to be blank.
    EXPECT_TRUE(draft({Part::text(" \t\n\r\u00A0\u2028\u3000"), Part::text("\n")}).isBlank());
    EXPECT_FALSE(draft({Part::text("  \n"), Part::token(image(1, "A"))}).isBlank());
    EXPECT_FALSE(draft({Part::text(" x ")}).isBlank());
    // A zero-width space is not white space.
    EXPECT_FALSE(draft({Part::text("\u200B")}).isBlank());
}

TEST(ComposerDraftTest, TextQuotesIconTitlesAndPlacesImagePlaceholders) {
    const ComposerDraft value =
        draft({Part::text("see, "), Part::token(icon("set-001", "sun", "Sun")), Part::token(image(2, "A")),
               Part::text(" and "), Part::token(icon("set-001", "q", "Say \"hi\""))});
    // Titles are put between quotes without escaping the quotes inside them, and neighbouring
    // pills get no space between them.
    EXPECT_EQ(value.text(), "see, \"Sun\"[Image #2] and \"Say \"hi\"\"");
}

TEST(ComposerDraftTest, TheSameImageTokenTwice) {
    const auto pill = image(3, "AAA");
    // One token in two places gives one image and one key, but two placeholders and two entries in
    // tokens().
    const ComposerDraft value = draft({Part::token(pill), Part::text(" "), Part::token(pill)});
    EXPECT_EQ(value.images(), (std::vector<MessageImage>{{"image/png", "AAA"}}));
    EXPECT_EQ(value.attachmentKeys(), (std::set<std::string>{"image 3"}));
    EXPECT_EQ(value.text(), "[Image #3] [Image #3]");
    EXPECT_EQ(value.tokens().size(), 2u);
}

TEST(ComposerDraftTest, ImagesOneePerNumberAscendingFirstPillWins) {
    // The numbers 5, 2, 9, 2 come out as 2, 5, 9. The fourth pill repeats number 2, so its "other
    // two" is dropped in favour of the earlier "two".
    const ComposerDraft value = draft({Part::token(image(5, "five")), Part::token(image(2, "two")),
                                       Part::token(image(9, "nine")), Part::token(image(2, "other two"))});
    const auto images = value.images();
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].base64, "two");
    EXPECT_EQ(images[1].base64, "five");
    EXPECT_EQ(images[2].base64, "nine");
    EXPECT_EQ(value.highestImageNumber(), 9);
    EXPECT_EQ(value.attachmentKeys(), (std::set<std::string>{"image 2", "image 5", "image 9"}));
}

TEST(ComposerDraftTest, ReferencesDropRepeatsBySetAndSlug) {
    // The slug "sun" in another set is another icon. The third pill repeats set-001/sun under a
    // new title: references() keeps the first title, but text() still shows "Sunny", because it
    // goes by the pill and not by the reference.
    const ComposerDraft value =
        draft({Part::token(icon("set-001", "sun", "Sun")), Part::token(icon("set-002", "sun", "Other sun")),
               Part::token(icon("set-001", "sun", "Sunny"))});
    const auto references = value.references();
    ASSERT_EQ(references.size(), 2u);
    EXPECT_EQ(references[0].title, "Sun");
    EXPECT_EQ(references[1].set, "set-002");
    EXPECT_EQ(value.text(), "\"Sun\"\"Other sun\"\"Sunny\"");
    EXPECT_EQ(value.attachmentKeys(), (std::set<std::string>{"icon set-001/sun", "icon set-002/sun"}));
}

TEST(ComposerDraftTest, PartsCompareTextsByValueAndPillsByIdentity) {
    const auto pill = icon("s", "a", "A");
    const auto twin = icon("s", "a", "A");
    EXPECT_EQ(draft({Part::text("x"), Part::token(pill)}), draft({Part::text("x"), Part::token(pill)}));
    // The twin has the same set, slug and title but is an object of its own with its own id, which
    // is enough to make the drafts differ.
    EXPECT_NE(draft({Part::token(pill)}), draft({Part::token(twin)}));
    EXPECT_NE(draft({Part::text("x")}), draft({Part::text("x "), }));
    // Part lists are compared as they stand: a trailing empty text counts as a part, even though
    // both drafts read as "x".
    EXPECT_NE(draft({Part::text("x")}), draft({Part::text("x"), Part::text("")}));
    EXPECT_NE(pill->id(), twin->id());
}
