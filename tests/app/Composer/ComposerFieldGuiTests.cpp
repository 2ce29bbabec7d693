// The composer's field on the offscreen platform: its height, its keys, the chat's draft it
// shows and writes, its focus, and the spacing around inserted pills.
#include <cmath>
#include <limits>

#include <QInputMethodEvent>
#include <QSignalSpy>

#include "tests/app/Composer/ComposerFieldFixture.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

using test::waitUntil;

// Adds nothing to the fixture; it gives the tests below their suite name.
class ComposerField : public test::ComposerFieldFixture {};

TEST_F(ComposerField, GrowsOneLineAtATimeUpToFiveThenScrolls) {
    build();
    focus();
    EXPECT_EQ(viewHeight(), 18);
    EXPECT_TRUE(field_->findChild<QQuickItem*>("composerPlaceholder")->isVisible());
    type("one");
    EXPECT_FALSE(field_->findChild<QQuickItem*>("composerPlaceholder")->isVisible());
    for (int lines = 2; lines <= 7; ++lines) {
        key(Qt::Key_Return, Qt::ShiftModifier);
        type(QString::number(lines));
        // The two heights part after the fifth line: at six lines the view stays at 5 * 18 = 90,
        // while fittingHeight() goes on to 108, as the limit is not applied there.
        EXPECT_EQ(viewHeight(), std::min(18.0 * lines, 90.0)) << lines;
        EXPECT_EQ(controller_->fittingHeight(text_->width()), 18.0 * lines) << lines;
    }
    // The caret stays in view at the end of the seventh line.
    auto* view = field_->findChild<QQuickItem*>("composerScroll");
    // Seven lines are 126 px high and 90 of them show, so the view has to be scrolled by 36 to
    // have the last line at its lower edge.
    EXPECT_EQ(view->property("contentY").toDouble(), 7 * 18 - 90);
    EXPECT_EQ(chat_->draft().text(), "one\n2\n3\n4\n5\n6\n7");
}

TEST_F(ComposerField, AWidthIsMeasuredOnceAndNoProposalMeansTheCurrentWidthButAtLeast100) {
    build(nullptr, "width: 60");
    chat_->setDraft(ComposerDraft{{Part::text("many words that wrap on a narrow field")}});
    // The field keeps 10 of its 60 px for itself. The 50 left for the text are below the minimum
    // of 100, which is what makes the minimum visible in this test.
    ASSERT_EQ(text_->width(), 50);
    const double narrow = controller_->fittingHeight(50);
    const double hundred = controller_->fittingHeight(100);
    EXPECT_GT(narrow, hundred);
    // NaN, infinity and zero all count as no proposal. The current width of 50 is then raised to
    // 100, so the result is the height at 100, cut at 90, and not the greater one at 50.
    for (double none : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0}) {
        EXPECT_EQ(controller_->heightFor(none), std::min(hundred, 90.0));
    }
    // A long wrapped text measured at a width other than the field's own leaves its layout alone.
    EXPECT_EQ(controller_->fittingHeight(2000), 18);
    // Still the height at 50 px, the width the text is laid out with, although 2000 was measured
    // just before.
    EXPECT_EQ(text_->property("contentHeight").toDouble(), narrow);
}

TEST_F(ComposerField, KeysTable) {
    build();
    focus();
    // The spy lives through the whole test, so the counts in the table are running totals.
    QSignalSpy submits(controller_, &ComposerController::submitted);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString draftAfter;
        int submitsAfter;
    };
    // Return sends with an empty and a full draft and inserts nothing; Shift breaks the line.
    key(Qt::Key_Return);
    // The signal is sent even for an empty draft; whether there is anything to send is not decided
    // by the key.
    EXPECT_EQ(submits.count(), 1);
    type("hi");
    // The rows build on each other and must stay in this order. The first expects 2 because of the
    // Return above, and the last two add one line break each. The draft is still "hi" after three
    // sends, since the signal by itself does not empty it.
    for (const Case& c : {Case{Qt::Key_Return, Qt::NoModifier, "hi", 2}, Case{Qt::Key_Enter, Qt::KeypadModifier, "hi", 3},
                          Case{Qt::Key_Return, Qt::ControlModifier, "hi", 4},
                          Case{Qt::Key_Return, Qt::ShiftModifier, "hi\n", 4},
                          Case{Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier, "hi\n\n", 4}}) {
        key(c.key, c.modifiers);
        EXPECT_EQ(QString::fromStdString(chat_->draft().text()), c.draftAfter) << c.key << " " << c.modifiers;
        EXPECT_EQ(submits.count(), c.submitsAfter) << c.key << " " << c.modifiers;
    }
    // Straight quotes and two hyphens stay as typed.
    type("\"q\" -- 'a'");
    EXPECT_EQ(chat_->draft().text(), "hi\n\n\"q\" -- 'a'");
}

TEST_F(ComposerField, ReturnBelongsToAComposingInputMethod) {
    build();
    focus();
    QSignalSpy submits(controller_, &ComposerController::submitted);
    // Text that is shown but not yet committed puts the field into the composing state.
    QInputMethodEvent preedit(QStringLiteral("ka"), {});
    QCoreApplication::sendEvent(text_, &preedit);
    ASSERT_TRUE(text_->property("inputMethodComposing").toBool());
    // Return goes to the input method (here, with none, to the text field), never to the chat.
    key(Qt::Key_Return);
    EXPECT_EQ(submits.count(), 0);
    // An event with a commit string and no new preedit text ends the composing, so the next Return
    // is the chat's again.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("か"));
    QCoreApplication::sendEvent(text_, &commit);
    ASSERT_FALSE(text_->property("inputMethodComposing").toBool());
    // Only the end is compared, because the Return pressed while composing went to the text field
    // and may have left its mark before the committed text.
    EXPECT_TRUE(QString::fromStdString(chat_->draft().text()).endsWith(QStringLiteral("か")));
    key(Qt::Key_Return);
    EXPECT_EQ(submits.count(), 1);
}

TEST_F(ComposerField, EscapeLeavesAndTabMovesTheFocusWithoutATab) {
    QQmlComponent others(&engine_);
    others.setData("import QtQuick\nItem { y: 200; width: 300; height: 40\n"
                   "TextInput { objectName: \"before\"; width: 100; height: 20; activeFocusOnTab: true }\n"
                   "TextInput { objectName: \"after\"; x: 150; width: 100; height: 20; activeFocusOnTab: true } }",
                   QUrl());
    auto* around = qobject_cast<QQuickItem*>(others.create());
    ASSERT_NE(around, nullptr) << others.errorString().toStdString();
    // items_ takes ownership here, so the item is deleted even if a later assertion ends the test.
    items_.emplace_back(around);
    build();
    around->setParentItem(window_.contentItem());
    focus();
    type("x");
    key(Qt::Key_Tab);
    EXPECT_FALSE(text_->hasActiveFocus());
    // Which neighbour gets the focus depends on the order of the items in the window, so either
    // one will do.
    EXPECT_TRUE(around->findChild<QQuickItem*>("before")->hasActiveFocus() ||
                around->findChild<QQuickItem*>("after")->hasActiveFocus());
    text_->forceActiveFocus();
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(text_->hasActiveFocus());
    // Neither Tab nor Backtab has put a character into the text.
    EXPECT_EQ(chat_->draft().text(), "x");
    text_->forceActiveFocus();
    key(Qt::Key_Escape);
    EXPECT_FALSE(text_->hasActiveFocus());
    // The window still receives this key, but after Escape the text no longer has the focus, so
    // the draft does not change.
    type("y");
    EXPECT_EQ(chat_->draft().text(), "x");
}

TEST_F(ComposerField, AnotherChatsDraftReplacesTheTextTheCaretAndTheUndoHistory) {
    other_->setDraft(ComposerDraft{{Part::text("other draft")}});
    build();
    focus();
    type("abc");
    // Own edits change neither caret nor history.
    text_->setProperty("cursorPosition", 1);
    // Typed at position 1, the letter leaves the caret at 2. If the field took its own edit for a
    // new draft from the chat, the text would be replaced and the caret would jump to the end, as
    // it does for the other chat below.
    type("X");
    EXPECT_EQ(shownText(), "aXbc");
    EXPECT_EQ(cursor(), 2);
    // Switching the session loads the other draft and puts the caret behind its 11 characters. The
    // first chat keeps "aXbc" in its own draft, from where it comes back later.
    field_->setProperty("session", QVariant::fromValue<QObject*>(other_.get()));
    EXPECT_EQ(shownText(), "other draft");
    EXPECT_EQ(cursor(), 11);
    // Nothing is left to undo. With the old history this would bring back text typed for the first
    // chat and write it into the other chat's draft.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(shownText(), "other draft");
    EXPECT_EQ(other_->draft().text(), "other draft");
    EXPECT_EQ(chat_->draft().text(), "aXbc");
    // A send empties the chat's draft: the field empties and the placeholder is back.
    field_->setProperty("session", QVariant::fromValue<QObject*>(chat_.get()));
    EXPECT_EQ(shownText(), "aXbc");
    chat_->setDraft(ComposerDraft());
    EXPECT_EQ(shownText(), "");
    EXPECT_TRUE(controller_->isEmpty());
    EXPECT_TRUE(field_->findChild<QQuickItem*>("composerPlaceholder")->isVisible());
}

TEST_F(ComposerField, AFocusRequestWaitsForTheWindowAndResignLeavesOthersAlone) {
    // Built without a window, so the text cannot take the focus yet and the request has to stay
    // pending.
    build(nullptr, "width: 330", true);
    controller_->requestFocus();
    EXPECT_TRUE(controller_->focusPending());
    window_.show();
    window_.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_, korvanta::test::windowWait));
    // The window is already active at this point, so entering it is what fulfils the request, and
    // the request is then used up.
    field_->setParentItem(window_.contentItem());
    EXPECT_FALSE(controller_->focusPending());
    EXPECT_TRUE(text_->hasActiveFocus());

    QQmlComponent input(&engine_);
    input.setData("import QtQuick\nTextInput { y: 200; width: 100; height: 20 }", QUrl());
    auto* elsewhere = qobject_cast<QQuickItem*>(input.create());
    items_.emplace_back(elsewhere);
    elsewhere->setParentItem(window_.contentItem());
    elsewhere->forceActiveFocus();
    // The focus is on an item outside the field, so resign() must leave it there. Called again
    // below with the focus in the text, it gives it up.
    controller_->resign();
    EXPECT_TRUE(elsewhere->hasActiveFocus());
    text_->forceActiveFocus();
    controller_->resign();
    EXPECT_FALSE(text_->hasActiveFocus());
}

TEST_F(ComposerField, PillsAreInsertedWithSpacesWhereTheTextNeedsThem) {
    build();
    struct Case {
        std::string before;
        int start;
        int end;
        int pills;
        std::string after;  // a pill stands as [Image #1], [Image #2]
    };
    // Positions count UTF-16 units: the emoji is four bytes in UTF-8 but ends at 2. A space goes
    // before a pill unless the text or line starts there or white space precedes it, and after it
    // unless white space follows, so the end of the text gets one too. In "a  b" at 2 both sides
    // have a space and none is added. Two pills share one space, and 4 to 9 in the sixth row
    // replaces "hello".
    const std::vector<Case> cases = {
        {"word", 4, 4, 1, "word [Image #1] "},
        {"", 0, 0, 1, "[Image #1] "},
        {"a  b", 2, 2, 1, "a [Image #1] b"},
        {"a b", 0, 0, 1, "[Image #1] a b"},
        {"ab", 1, 1, 2, "a [Image #1] [Image #2] b"},
        {"say hello now", 4, 9, 1, "say [Image #1] now"},
        {"line\nnext", 5, 5, 1, "line\n[Image #1] next"},
        {"\xF0\x9F\x98\x80", 2, 2, 1, "\xF0\x9F\x98\x80 [Image #1] "},
    };
    for (const Case& c : cases) {
        // Each row starts from a fresh draft, which replaces the text and the pills of the row
        // before.
        chat_->setDraft(ComposerDraft{{Part::text(c.before)}});
        std::vector<Token> tokens;
        for (int i = 1; i <= c.pills; ++i) {
            tokens.push_back(imagePill(i));
        }
        controller_->insertPills(tokens, ComposerController::Range{c.start, c.end});
        EXPECT_EQ(chat_->draft().text(), c.after) << c.before;
        EXPECT_EQ(chat_->draft().tokens().size(), static_cast<std::size_t>(c.pills)) << c.before;
    }
    // A range past the text's end inserts nothing.
    chat_->setDraft(ComposerDraft{{Part::text("ab")}});
    // Only the end is too large, as the start at 1 is valid. The range is not cut down to fit; the
    // whole insertion is dropped.
    controller_->insertPills({imagePill(1)}, ComposerController::Range{1, 3});
    EXPECT_EQ(chat_->draft().text(), "ab");
}

TEST_F(ComposerField, TextTypedRightAfterAPillIsPlainAndAPillIsOneCharacter) {
    build();
    focus();
    type("see");
    Token sun = iconPill("sun", "Sun");
    // Without a range the pill goes to the caret, here behind "see", and brings a space on either
    // side.
    controller_->insertPills({sun});
    key(Qt::Key_Backspace);  // the space after the pill
    type("xyz");
    EXPECT_EQ(chat_->draft(), (ComposerDraft{{Part::text("see "), Part::token(sun), Part::text("xyz")}}));
    // Three presses remove "xyz" and the fourth removes the whole pill, leaving the space that was
    // inserted before it.
    for (int i = 0; i < 4; ++i) {
        key(Qt::Key_Backspace);
    }
    EXPECT_EQ(chat_->draft(), (ComposerDraft{{Part::text("see ")}}));
    // Undo brings the same pill back.
    key(Qt::Key_Z, Qt::ControlModifier);
    // A pill deleted by an edit must stay known to the document, unlike the pills of a replaced
    // draft; otherwise undo would bring back a character without a token.
    EXPECT_EQ(chat_->draft().tokens().size(), 1u);
    EXPECT_EQ(chat_->draft().tokens().front().get(), sun.get());
}

TEST_F(ComposerField, ADisabledFieldKeepsItsTextButTakesNoEditsFocusOrDrops) {
    chat_->setDraft(ComposerDraft{{Part::text("kept")}});
    build();
    focus();
    // Disabling takes the focus away at once but leaves the text shown and the chat's draft as it
    // was.
    field_->setProperty("isEnabled", false);
    EXPECT_FALSE(text_->hasActiveFocus());
    EXPECT_EQ(shownText(), "kept");
    EXPECT_TRUE(text_->isVisible());
    EXPECT_FALSE(text_->flags().testFlag(QQuickItem::ItemAcceptsDrops));
    // Insertions by code are refused like typed ones, so callers cannot get round the disabled
    // state.
    controller_->insertPills({imagePill(1)});
    controller_->insert(ComposerDraft{{Part::text("more")}});
    // Asking for the focus directly must not open a way in either: whatever the keys reach, the
    // draft stays "kept".
    text_->forceActiveFocus();
    type("typed");
    EXPECT_EQ(chat_->draft().text(), "kept");
    field_->setProperty("isEnabled", true);
    EXPECT_TRUE(text_->flags().testFlag(QQuickItem::ItemAcceptsDrops));
}

} // namespace
} // namespace korvanta::app
