#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include "app/Chat/Pane/TranscriptSwap.hpp"

using namespace korvanta;
using namespace korvanta::app;

namespace {

QStringList marks;

// Keeps the first word of each mark ("begin", "end") of the switch interval.
void capture(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (context.category && QString::fromUtf8(context.category) == QStringLiteral("app.korvanta.Korvanta.HotPath") &&
        message.contains(QStringLiteral("transcriptSwap"))) {
        marks.append(message.section(QLatin1Char(' '), 0, 0));
    }
}

} // namespace

TEST(TranscriptSwap, AnIntervalRunsFromAskingForAnotherTranscriptUntilItShows) {
    QLoggingCategory::setFilterRules(QStringLiteral("app.korvanta.Korvanta.HotPath.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    const TranscriptRetention::ID a{agent::ConversationScope::set("set-a"), 0};
    const TranscriptRetention::ID b{agent::ConversationScope::set("set-b"), 0};
    const TranscriptRetention::ID aAgain{agent::ConversationScope::set("set-a"), 1};

    enum class Do { ask, shown };
    struct Step {
        std::string name;
        Do what;
        std::optional<TranscriptRetention::ID> id;
        QStringList marks;
        bool open;
    };
    const std::vector<Step> steps{
        {"first chat", Do::ask, a, {"begin"}, true},
        {"it shows", Do::shown, std::nullopt, {"end"}, false},
        {"the same chat again", Do::ask, a, {}, false},
        {"another chat", Do::ask, b, {"begin"}, true},
        {"no chat: the running interval stays open", Do::ask, std::nullopt, {}, true},
        {"back to a chat ends it and begins anew", Do::ask, a, {"end", "begin"}, true},
        {"a new conversation in the same chat", Do::ask, aAgain, {"end", "begin"}, true},
        {"it shows", Do::shown, std::nullopt, {"end"}, false},
        {"shown again with nothing running", Do::shown, std::nullopt, {}, false},
    };
    TranscriptSwap swap;
    for (const auto& step : steps) {
        marks.clear();
        if (step.what == Do::ask) {
            swap.begin(step.id);
            EXPECT_EQ(swap.last(), step.id) << step.name;
        } else {
            swap.end();
        }
        EXPECT_EQ(marks, step.marks) << step.name;
        EXPECT_EQ(swap.open(), step.open) << step.name;
    }
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
}
