// Feeds arbitrary app-server output, one line per input line, to the queries of a thread's
// history and of a folder's threads, and the whole input to the reading of a kept model list.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/Codex/CodexModels.hpp"
#include "agent/Codex/CodexThreadQuery.hpp"

using namespace korvanta::agent;

namespace {

void feed(CodexThreadQuery& query, std::string_view input) {
    query.start();
    query.receive(R"({"id":0,"result":{"userAgent":"codex/0.177.3"}})");
    while (!input.empty() && !query.finished()) {
        const std::size_t end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        for (const auto& written : query.receive(line)) {
            if (written.empty() || written.back() != '\n') {
                __builtin_trap();
            }
        }
    }
    if (query.pages() > CodexThreadQuery::maxTurnPages + CodexThreadQuery::maxPages) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CodexThreadQuery read(CodexThreadQuery::Read{"t"}, "0");
    feed(read, input);
    CodexThreadQuery list(CodexThreadQuery::List{"/p"}, "0");
    feed(list, input);
    const auto page = CodexModels::decode(nlohmann::json::parse(input, nullptr, false));
    if (page.models.size() > size) {
        __builtin_trap();
    }
    return 0;
}
