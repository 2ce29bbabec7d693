/*
 * Follows one PromptCopy through its life against the real clipboard: a blank prompt is refused, a
 * real one is copied as plain text, and the copied state goes off after a wait or a reset. The
 * steps share one object and one clipboard, so their order matters.
 */
#include "app/Detail/PromptCopy.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>

#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

TEST(PromptCopy, OnlyAPromptWithTextIsCopiedAndCopiedReadsUntilTheLastCopyWaited) {
    struct Case {
        std::string prompt;
        bool hasPrompt;
    };
    for (const auto& c : std::vector<Case>{{"", false}, {"   \n\t ", false}, {"a", true}, {"\n  harbor  ", true}}) {
        EXPECT_EQ(PromptCopy::hasText(QString::fromStdString(c.prompt)), c.hasPrompt) << c.prompt;
    }

    PromptCopy copy(nullptr, std::chrono::milliseconds(300));
    // A known text, so that a refused copy can be told from one that wrote something.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    copy.setPrompt(QStringLiteral("  \n "));
    copy.copy();
    EXPECT_FALSE(copy.copied());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << "white space alone is not copied";

    // Markup in the prompt must arrive as typed, not as rich text.
    const QString prompt = QStringLiteral("<b>a harbor</b> at dusk");
    copy.setPrompt(prompt);
    QSignalSpy changes(&copy, &PromptCopy::copiedChanged);
    copy.copy();
    EXPECT_TRUE(copy.copied());
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), prompt);
    EXPECT_FALSE(data->hasHtml()) << "only the plain text goes on the clipboard";

    // A second copy part way through starts the wait again.
    test::pump(200);
    copy.copy();
    // 400 ms after the first copy its own 300 ms would be over, but the second is only 200 ms old.
    test::pump(200);
    EXPECT_TRUE(copy.copied()) << "still within the wait of the second copy";
    EXPECT_TRUE(test::waitUntil([&] { return !copy.copied(); }, 5000));
    // The second copy found the state already on, so it signalled nothing.
    EXPECT_EQ(changes.count(), 2) << "on, then off once";

    // Closing the popover forgets it at once.
    copy.copy();
    copy.reset();
    EXPECT_FALSE(copy.copied());
}

} // namespace
} // namespace korvanta::app
