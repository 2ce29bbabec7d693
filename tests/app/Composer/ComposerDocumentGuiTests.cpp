// A draft in the field's text document and back: the same token objects, texts merged, line
// breaks kept, foreign objects dropped, and every line 18 px high.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "app/Composer/ComposerDocument.hpp"

using namespace korvanta;
using namespace korvanta::app;
using Part = ComposerDraft::Part;
using Token = std::shared_ptr<const ComposerToken>;

namespace {

// Each call makes a new token, and drafts compare pills by identity, so a test has to keep the
// returned pointer to compare against it later.
Token imagePill(std::int64_t number) {
    return ComposerToken::make(ComposerToken::Kind::image(number, agent::MessageImage{"image/png", "AA=="}));
}
// The title doubles as the slug, so pills with different titles are also different icons.
Token iconPill(const std::string& title) {
    return ComposerToken::make(ComposerToken::Kind::icon(agent::AgentReference{"set-001", title, title, ""}));
}

TEST(ComposerDocument, ADraftReadsBackEqualWithTheSameTokens) {
    QTextDocument text;
    // Without the margin the document's height is the sum of its lines alone, which the check at
    // the end relies on.
    text.setDocumentMargin(0);
    ComposerDocument document(&text);
    Token image = imagePill(2);
    Token sun = iconPill("Sun");
    ComposerDraft draft{{Part::text("see "), Part::token(sun), Part::token(sun), Part::text(" and\nthen\n\n"),
                         Part::token(image), Part::text(" end")}};
    document.replace(draft);
    ComposerDraft read = document.draft();
    EXPECT_EQ(read, draft);
    // Three pills from two tokens: the sun stands at 0 and 1, the image at 2. The pointers must be
    // the ones put in, not equal copies rebuilt from the text.
    ASSERT_EQ(read.tokens().size(), 3u);
    EXPECT_EQ(read.tokens()[0].get(), sun.get());
    EXPECT_EQ(read.tokens()[2].get(), image.get());
    EXPECT_EQ(read.text(), "see \"Sun\"\"Sun\" and\nthen\n\n[Image #2] end");
    // Every line is exactly 18 px high.
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        EXPECT_EQ(block.blockFormat().lineHeight(), 18);
        EXPECT_EQ(block.blockFormat().lineHeightType(), QTextBlockFormat::FixedHeight);
    }
    // The draft has three line breaks and so four lines, one of them empty. At this width none of
    // them may wrap, which makes 4 * 18 = 72 px.
    text.setTextWidth(300);
    EXPECT_EQ(text.documentLayout()->documentSize().height(), 4 * 18);
}

TEST(ComposerDocument, RangesTextRunsAndForeignObjects) {
    QTextDocument text;
    ComposerDocument document(&text);
    Token sun = iconPill("Sun");
    document.replace(ComposerDraft{{Part::text("ab"), Part::token(sun), Part::text("cd\nef")}});
    // "ab☐cd⏎ef": positions 0-1 text, 2 the pill, 3-4 text, 5 the line's end, 6-7 text.
    EXPECT_EQ(document.draft(1, 3), (ComposerDraft{{Part::text("b"), Part::token(sun)}}));
    // Ranges are half open and count characters: 3 to 6 takes "c", "d" and the line's end at 5,
    // which reads back as "\n" although the document stores it as a block boundary.
    EXPECT_EQ(document.draft(3, 6), (ComposerDraft{{Part::text("cd\n")}}));
    EXPECT_EQ(document.draft(5, 7), (ComposerDraft{{Part::text("\ne")}}));
    // An empty range gives a draft without parts. A single empty text part would compare unequal
    // to it.
    EXPECT_EQ(document.draft(4, 4), ComposerDraft{});

    // Runs that differ only in their formats are one text part; an object character that is no
    // pill of ours vanishes.
    QTextCursor cursor(&text);
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText("gh", bold);
    QTextCharFormat foreign;
    foreign.setObjectType(QTextFormat::UserObject + 7);
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), foreign);
    // No format is passed, so the cursor's current one applies, and the character before it is the
    // foreign object. The letters must still be read as text and join the run before the dropped
    // object.
    cursor.insertText("ij");
    EXPECT_EQ(document.draft(),
              (ComposerDraft{{Part::text("ab"), Part::token(sun), Part::text("cd\nefghij")}}));
}

TEST(ComposerDocument, PillsOfAReplacedDraftAreForgottenAndUnknownPillsVanish) {
    QTextDocument text;
    ComposerDocument document(&text);
    Token sun = iconPill("Sun");
    document.replace(ComposerDraft{{Part::token(sun)}});
    // The draft is one pill and nothing else, so the first fragment of the first block is the
    // pill, and its format is what leads back to the token.
    QTextCharFormat kept = text.begin().begin().fragment().charFormat();
    EXPECT_EQ(document.tokenAt(kept).get(), sun.get());
    document.replace(ComposerDraft{{Part::text("x")}});
    // The copied format outlives the replacement, but the document no longer finds a token for it.
    EXPECT_EQ(document.tokenAt(kept), nullptr);
    QTextCursor cursor(&text);
    cursor.movePosition(QTextCursor::End);
    // An object character with the old pill's own format: its object type is right, yet no token
    // belongs to it any more, so draft() leaves it out and only "x" remains.
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), kept);
    EXPECT_EQ(document.draft(), (ComposerDraft{{Part::text("x")}}));
}

TEST(ComposerDocument, TextTypedAfterAPillIsPlainText) {
    QTextDocument text;
    ComposerDocument document(&text);
    Token sun = iconPill("Sun");
    document.replace(ComposerDraft{{Part::text("a "), Part::token(sun)}});
    // The text field types with the format of the character before the caret.
    QTextCursor caret(&text);
    caret.movePosition(QTextCursor::End);
    caret.insertText("xyz");
    EXPECT_EQ(document.draft(), (ComposerDraft{{Part::text("a "), Part::token(sun), Part::text("xyz")}}));
    // A cursor reports the format of the character before it. The pill is character 2 and "x" is
    // character 3, so position 4 asks for the format of the first typed letter, the one most
    // likely to inherit from the pill.
    QTextCursor typed(&text);
    typed.setPosition(4);
    EXPECT_NE(typed.charFormat().objectType(), ComposerDocument::objectType);
    EXPECT_EQ(typed.charFormat().font().pointSizeF(), text.defaultFont().pointSizeF());
}

TEST(ComposerDocument, MeasuringAtAnotherWidthLeavesTheLayoutAlone) {
    QTextDocument text;
    text.setDocumentMargin(0);
    ComposerDocument document(&text);
    // Two words of 60 wide letters and a pill: one line at 2000 px, but several at 200 px, so the
    // two widths are sure to give different heights.
    document.replace(ComposerDraft{{Part::text(std::string(60, 'w') + " " + std::string(60, 'w')),
                                    Part::token(iconPill("Sun"))}});
    text.setTextWidth(2000);
    const double wide = text.documentLayout()->documentSize().height();
    EXPECT_EQ(wide, 18);
    // The height for 200 px is returned without being applied: the document's own width and height
    // are read again below and must be what they were.
    EXPECT_GT(document.measure(200), wide);
    EXPECT_EQ(text.textWidth(), 2000);
    EXPECT_EQ(text.documentLayout()->documentSize().height(), wide);
    EXPECT_EQ(document.measure(2000), wide);
}

} // namespace
