/*
 * Answers whether the launch arguments ask for canned content, and builds that content from
 * literals. The file-local helpers bash() and question() supply parts of the transcript, which
 * rows() assembles and numbers. The task list is computed from a clock value, so its times stay
 * believable whenever it is shown. Apart from the cached answer in enabled(), nothing is kept
 * between calls, and callers own what they get.
 */
#include "app/Hosts/MockAgent.hpp"

#include <chrono>
#include <string>

#include <QCoreApplication>

#include "agent/Conversation/QuestionRequest.hpp"

namespace korvanta::app {

namespace {

ToolCall bash(std::string summary, std::string input, ToolCall::State state) {
    return ToolCall{"Bash", std::move(summary), std::move(input), std::nullopt, state};
}

agent::QuestionRequest question() {
    agent::QuestionRequest request;
    request.requestID = "mock-question";
    request.input = agent::JSONValue(agent::JSONValue::Object{});
    request.questions = {
        {"Which olive should the hardware take?",
         "Olive",
         {{"Army olive", "Deep and a little grey; reads as hardware"},
          {"Sage", "Lighter, softer against the cream keys"}},
         false,
         true},
        {"Which parts change colour?", "Parts", {{"Body", ""}, {"Keys", ""}, {"Display bezel", ""}}, true, true},
    };
    return request;
}

} // namespace

bool MockAgent::enabled() {
    // The static is set by the first call and kept. QCoreApplication::arguments() is empty until
    // the application object exists, so a call made before that would fix the answer at false for
    // the whole run.
    static const bool value = enabledBy(QCoreApplication::arguments());
    return value;
}

bool MockAgent::enabledBy(const QStringList& arguments) {
    qsizetype index = arguments.indexOf(QStringLiteral("--agent"));
    // indexOf gives -1 when the option is missing, and the size test covers an "--agent" that
    // comes last. With "app --agent x --agent mock" the first match is at 1, the next argument is
    // "x", and the answer is false.
    return index >= 0 && index + 1 < arguments.size() && arguments[index + 1] == QStringLiteral("mock");
}

std::vector<AgentRow> MockAgent::rows() {
    using Kind = AgentRow::Kind;
    std::vector<Kind> kinds{
        Kind::user("A calculator for engineers. Cream hardware, one bold accent."),
        Kind::tool(bash("korvanta status", "korvanta status", ToolCall::State::done)),
        Kind::tool(bash("korvanta set rename set-001 --title \"Cream hardware\"", "", ToolCall::State::done)),
        Kind::text("Twelve icons in four families: the device as an object, its keys, the display, and the "
                   "**+ \u00d7 a** mark. Rendering now.",
                   false),
        Kind::tool(bash("korvanta generate --set set-001 --slug counter-plus-times-a \u2026", "",
                        ToolCall::State::done)),
        Kind::tool(bash("korvanta generate --set set-001 --slug printer-two-keys \u2026", "",
                        ToolCall::State::running)),
        Kind::footer(TurnFooter{94000, 0.42, std::nullopt, false, std::nullopt}),
        Kind::user("More like \"Counter with + \u00d7 a\", in the olive of [Image #1]", {"Counter with + \u00d7 a"}),
        Kind::question(QuestionCard{question(), std::nullopt}),
    };
    std::vector<AgentRow> rows;
    rows.reserve(kinds.size());
    for (std::size_t index = 0; index < kinds.size(); ++index) {
        // Ids come from the position in the list, so inserting an entry above shifts the id of
        // every row below it.
        rows.emplace_back("r" + std::to_string(index), std::move(kinds[index]));
    }
    return rows;
}

// The start times are offsets from the given time, so a fixed `now` gives repeatable tasks.
// Measured at `now`, the first has run 2 min 16 s and the second 1 min 12 s.
std::vector<TaskActivity> MockAgent::tasks(Date now) {
    using agent::BackgroundTask;
    return {
        TaskActivity{BackgroundTask{"t1", BackgroundTask::Kind::agent, "Olive counter"},
                     now - std::chrono::seconds(136), "Running Render the olive counter"},
        TaskActivity{BackgroundTask{"t2", BackgroundTask::Kind::agent, "Printer keys in olive"},
                     now - std::chrono::seconds(72), "Running Write the prompt file"},
    };
}

std::vector<TaskActivity> MockAgent::tasks() { return tasks(std::chrono::system_clock::now()); }

} // namespace korvanta::app
