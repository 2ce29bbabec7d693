// Refreshing the session history of a large project: 10,000 recorded ids (50 sets of 20 icons,
// each icon with 5 sessions of each agent), the Claude ones as transcripts in a temporary Claude
// Code folder, the Codex ones answered from memory. Reports the whole refresh and, as
// "gui_ms", the GUI thread's share of it (merging titles, ordering, comparing); the first refresh
// reads every transcript's head for its title, the second only looks at the files' dates.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include "agent/Claude/ClaudeTranscript.hpp"
#include "app/Project/SessionHistory.hpp"

namespace fs = std::filesystem;
using namespace korvanta;
using namespace korvanta::app;

namespace {

constexpr int setCount = 50;
constexpr int iconsPerSet = 20;
constexpr int idsPerAgent = 5;

class Fixture {
public:
    Fixture() {
        char pattern[] = "/tmp/korvanta-history-bench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        config_ = root_ / "claude";
        cwd_ = root_ / "app";
        folder_ = agent::ClaudeTranscript::folder(cwd_.string(), config_);
        fs::create_directories(folder_);
        for (int s = 0; s < setCount; ++s) {
            const std::string set = "set-" + std::to_string(s);
            for (int i = 0; i < iconsPerSet; ++i) {
                const auto scope = agent::ConversationScope::icon(set, "icon-" + std::to_string(i));
                ChatSessionIDs claude{scope, agent::Harness::claude, std::nullopt, {}};
                ChatSessionIDs codex{scope, agent::Harness::codex, std::nullopt, {}};
                for (int n = 0; n < idsPerAgent; ++n) {
                    const std::string tail = std::to_string(s) + "-" + std::to_string(i) + "-" + std::to_string(n);
                    const std::string claudeID = "c-" + tail;
                    std::ofstream(folder_ / (claudeID + ".jsonl"))
                        << R"({"type":"user","uuid":"u","message":{"role":"user","content":"Prompt )" << tail
                        << "\"}}\n";
                    fs::last_write_time(folder_ / (claudeID + ".jsonl"),
                                        fs::file_time_type::clock::from_sys(Date(std::chrono::seconds(1'700'000'000 + n))));
                    claude.all.push_back(claudeID);
                    const std::string thread = "t-" + tail;
                    codex.all.push_back(thread);
                    threads_.found[thread] = {thread, "Thread " + tail, Date(std::chrono::seconds(1'700'000'000 + n)),
                                              agent::Harness::codex};
                }
                chats_.push_back(std::move(claude));
                chats_.push_back(std::move(codex));
            }
        }
    }
    ~Fixture() {
        std::error_code error;
        fs::remove_all(root_, error);
    }

    std::unique_ptr<SessionHistory> history() const {
        auto made = std::make_unique<SessionHistory>();
        made->claudeEnvironment = [config = config_] { return Environment{{"CLAUDE_CONFIG_DIR", config.string()}}; };
        return made;
    }

    // One refresh, run to its end; its GUI-thread share in milliseconds.
    double refresh(SessionHistory& history) const {
        bool done = false;
        history.refresh(chats_, cwd_, [this](const std::vector<std::string>&, bool,
                                             std::function<void(CodexThreadCatalog::Answer)> answer) { answer(threads_); },
                        false, [&] { done = true; });
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return std::chrono::duration<double, std::milli>(history.lastPublishTime()).count();
    }

private:
    fs::path root_;
    fs::path config_;
    fs::path cwd_;
    fs::path folder_;
    std::vector<ChatSessionIDs> chats_;
    CodexThreadCatalog::Answer threads_;
};

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "SessionHistoryBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

Fixture& fixture() {
    static Fixture made;
    return made;
}

// Every transcript's head is read for its title.
void BM_FirstRefresh(benchmark::State& state) {
    application();
    double gui = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto history = fixture().history();
        state.ResumeTiming();
        gui += fixture().refresh(*history);
        benchmark::DoNotOptimize(history->entries().size());
    }
    state.counters["ids"] = setCount * iconsPerSet * 2 * idsPerAgent;
    state.counters["gui_ms"] = benchmark::Counter(gui, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstRefresh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The titles are cached: one stat per transcript; the result equals the shown list.
void BM_SecondRefresh(benchmark::State& state) {
    application();
    auto history = fixture().history();
    fixture().refresh(*history);
    double gui = 0;
    for (auto _ : state) {
        gui += fixture().refresh(*history);
    }
    state.counters["entries"] = static_cast<double>(history->entries().size());
    state.counters["gui_ms"] = benchmark::Counter(gui, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SecondRefresh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace
