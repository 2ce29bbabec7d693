// The Claude host's hot path: decoding output lines and building a turn with images. Judging its
// permission requests is measured in PermissionPolicyBench.
#include <benchmark/benchmark.h>

#include <string>

#include "agent/Claude/ClaudeStream.hpp"

using namespace korvanta::agent;

namespace {

void decodeTextDelta(benchmark::State& state) {
    std::string line = R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
                       std::string(900, 'x') + R"("}},"parent_tool_use_id":null,"uuid":"u"})";
    for (auto _ : state) {
        benchmark::DoNotOptimize(ClaudeStream::decode(line));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(decodeTextDelta);

void decodeLargeToolResult(benchmark::State& state) {
    std::string line = R"({"type":"user","uuid":"u","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t","content":")" +
                       std::string(5 << 20, 'y') + R"("}]}})";
    for (auto _ : state) {
        benchmark::DoNotOptimize(ClaudeStream::decode(line));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(decodeLargeToolResult)->Unit(benchmark::kMillisecond);

void userMessageWithImages(benchmark::State& state) {
    std::vector<MessageImage> images(4, MessageImage{"image/png", std::string(2 << 20, 'A')});
    for (auto _ : state) {
        benchmark::DoNotOptimize(ClaudeStream::userMessage("make it blue", images));
    }
}
BENCHMARK(userMessageWithImages)->Unit(benchmark::kMillisecond);

} // namespace
