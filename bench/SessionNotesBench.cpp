// Reading a session's notes file far bigger than any the application writes (15 MB, 16,000
// notes): only the newest SessionNote::limit are kept, and only those are parsed.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "app/Chat/SessionNote.hpp"

using namespace korvanta::app;

namespace {

std::string bigNotesFile() {
    std::string items;
    const std::string text(900, 'w');
    for (int turn = 1; turn <= 16000; ++turn) {
        items += (turn == 1 ? "" : ",") +
                 nlohmann::json{{"kind", "stopped"}, {"turn", turn}, {"text", text + std::to_string(turn)}}.dump();
    }
    return R"({"notes":[)" + items + R"(],"version":2})";
}

void BM_ReadBigNotesFile(benchmark::State& state) {
    const std::string bytes = bigNotesFile();
    for (auto _ : state) {
        benchmark::DoNotOptimize(SessionNote::decoded(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadBigNotesFile)->Unit(benchmark::kMillisecond);

} // namespace
