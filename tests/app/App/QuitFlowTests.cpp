#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/App/QuitFlow.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

using Source = QuitFlow::Source;
using State = QuitFlow::State;

// One step of a run: a request from `source`, or an answer when `answer` is set.
struct Step {
    std::optional<Source> source;
    std::optional<bool> answer;
};
Step ask(Source source) { return {source, std::nullopt}; }
Step reply(bool quitAnyway) { return {std::nullopt, quitAnyway}; }

TEST(QuitFlowTest, RunsOfRequestsAndAnswers) {
    struct Case {
        const char* what;
        bool work;
        bool background;
        std::vector<Step> steps;
        State state;
        int dialogs;  // times the dialog was asked to show
        int quits;    // times `quitNow` fired
    };
    const Case cases[] = {
        {"nothing runs: quits at once", false, false, {ask(Source::command)}, State::quitting, 0, 1},
        {"closing with nothing running quits", false, false, {ask(Source::windowClose)}, State::quitting, 0, 1},
        {"work runs: asks", true, false, {ask(Source::command)}, State::asking, 1, 0},
        {"Cancel keeps running", true, false, {ask(Source::windowClose), reply(false)}, State::idle, 1, 0},
        {"Quit Anyway quits", true, false, {ask(Source::command), reply(true)}, State::quitting, 1, 1},
        {"a second Ctrl+Q brings the same dialog forward", true, false,
         {ask(Source::command), ask(Source::command), ask(Source::windowClose)}, State::asking, 3, 0},
        {"asks again after Cancel", true, false, {ask(Source::command), reply(false), ask(Source::command)},
         State::asking, 2, 0},
        {"SIGTERM asks in a normal launch", true, false, {ask(Source::termination)}, State::asking, 1, 0},
        {"a second SIGTERM while asking quits", true, false, {ask(Source::termination), ask(Source::termination)},
         State::quitting, 1, 1},
        {"SIGTERM in a background launch never asks", true, true, {ask(Source::termination)}, State::quitting, 0, 1},
        {"logout never asks", true, false, {ask(Source::logout)}, State::quitting, 0, 1},
        {"quitting happens once", false, false, {ask(Source::command), ask(Source::termination), reply(true)},
         State::quitting, 0, 1},
        {"a stray answer does nothing", true, false, {reply(true)}, State::idle, 0, 0},
    };
    for (const auto& c : cases) {
        int warnings = 0;
        QuitFlow flow(
            [&]() -> std::optional<QuitFlow::Warning> {
                ++warnings;
                if (!c.work) {
                    return std::nullopt;
                }
                return QuitFlow::Warning{"1 chat is still working", "Quitting now stops the chat's turn."};
            },
            c.background);
        QSignalSpy dialogs(&flow, &QuitFlow::askRequested);
        QSignalSpy quits(&flow, &QuitFlow::quitNow);
        for (const auto& step : c.steps) {
            if (step.source) {
                flow.request(*step.source);
            } else {
                flow.answer(*step.answer);
            }
        }
        EXPECT_EQ(flow.state(), c.state) << c.what;
        EXPECT_EQ(dialogs.count(), c.dialogs) << c.what;
        EXPECT_EQ(quits.count(), c.quits) << c.what;
        if (c.state == State::asking) {
            EXPECT_EQ(flow.title(), "1 chat is still working") << c.what;
        }
    }
}

TEST(QuitFlowTest, TheWindowMayCloseOnlyWhenQuitting) {
    bool work = true;
    QuitFlow flow([&]() -> std::optional<QuitFlow::Warning> {
        return work ? std::optional<QuitFlow::Warning>(QuitFlow::Warning{"t", "d"}) : std::nullopt;
    }, false);
    EXPECT_FALSE(flow.closeRequested());
    flow.answer(false);
    work = false;
    EXPECT_TRUE(flow.closeRequested());
}

} // namespace
} // namespace korvanta::app
