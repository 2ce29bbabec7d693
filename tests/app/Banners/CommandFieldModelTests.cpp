#include "app/Banners/CommandFieldModel.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

using namespace std::chrono_literals;
using Clock = CopyConfirmation::Clock;

TEST(CopyConfirmation, EachPressEndsItsOwnConfirmation) {
    const Clock::time_point t0{};
    // In time order: a press at a time, or a read expecting the confirmation on or off.
    struct Step {
        std::chrono::milliseconds at;
        bool press;
        bool copied = false;
    };
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    for (const auto& c : std::vector<Case>{
             {"one press", {{0ms, true}, {0ms, false, true}, {1599ms, false, true}, {1600ms, false, false}}},
             {"a second press 1 s later does not hold it up",
              {{0ms, true}, {999ms, false, true}, {1000ms, true}, {1000ms, false, true}, {1599ms, false, true},
               {1600ms, false, false}, {2000ms, false, false}, {2600ms, false, false}}},
             {"a press after the first one's end shows it again until the second press's end",
              {{0ms, true}, {1000ms, true}, {1700ms, false, false}, {2000ms, true}, {2000ms, false, true},
               {2599ms, false, true}, {2600ms, false, false}, {3599ms, false, false}, {3600ms, false, false}}},
             {"never pressed", {{0ms, false, false}}},
         }) {
        CopyConfirmation confirmation;
        for (const Step& step : c.steps) {
            if (step.press) {
                confirmation.press(t0 + step.at);
            } else {
                EXPECT_EQ(confirmation.copied(t0 + step.at), step.copied) << c.name << " at " << step.at.count() << " ms";
            }
        }
    }
}

TEST(CommandFieldModel, CopiesTheWholeCommandAndReadsCopiedUntil16sAfterTheFirstPress) {
    test::AppFixture app;
    Clock::time_point now{};
    std::vector<QString> clipboard;
    CommandFieldModel field;
    field.now = [&] { return now; };
    field.putOnClipboard = [&](const QString& text) { clipboard.push_back(text); };
    const QString command = QStringLiteral("echo 'export PATH=\"$HOME/odd\nfolder:$PATH\"' >> ~/.bashrc");
    field.setCommand(command);
    EXPECT_EQ(field.shownCommand(), QStringLiteral("echo 'export PATH=\"$HOME/odd \u21B5 folder:$PATH\"' >> ~/.bashrc"));
    QSignalSpy changes(&field, &CommandFieldModel::copiedChanged);

    EXPECT_FALSE(field.pendingTick());
    field.copy();
    EXPECT_TRUE(field.copied());
    EXPECT_EQ(field.pendingTick(), 1600ms);
    now += 1000ms;
    field.copy();
    EXPECT_EQ(field.pendingTick(), 600ms) << "the first press's end comes first";
    now += 599ms;
    field.tick();
    EXPECT_TRUE(field.copied());
    now += 1ms;
    field.tick();
    EXPECT_FALSE(field.copied()) << "1.6 s after the first press, although the second was later";
    EXPECT_EQ(field.pendingTick(), 1000ms);
    now += 1000ms;
    field.tick();
    EXPECT_FALSE(field.copied());
    EXPECT_FALSE(field.pendingTick());
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(clipboard, (std::vector<QString>{command, command}));
}

TEST(CommandFieldModel, TheTimerEndsTheConfirmationOnTheRealClock) {
    test::AppFixture app;
    CommandFieldModel field;
    field.putOnClipboard = [](const QString&) {};
    Clock::time_point start = Clock::now();
    field.copy();
    ASSERT_TRUE(field.copied());
    ASSERT_TRUE(test::waitUntil([&] { return !field.copied(); }, 5000));
    EXPECT_GE(Clock::now() - start, 1600ms);
}

} // namespace
} // namespace korvanta::app
