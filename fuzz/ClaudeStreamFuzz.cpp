// Feeds arbitrary bytes to the stream-json decoder (one line and a run of lines through the stale
// watcher tracker). The permission policy has a target of its own (PermissionPolicyFuzz).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/Claude/ClaudeStream.hpp"
#include "agent/Claude/StaleWatchers.hpp"

using namespace korvanta::agent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    StaleWatchers watchers;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        ClaudeEvent event = ClaudeStream::decode(line);
        for (const auto& task : watchers.take(event)) {
            (void)ClaudeStream::stopTask(task, "r");
        }
        if (auto converted = event.agentEvent()) {
            if (const auto* permission = converted->as<AgentEvent::Permission>()) {
                (void)ClaudeStream::allow(permission->request, true, "session");
            }
            if (const auto* question = converted->as<AgentEvent::Question>()) {
                (void)ClaudeStream::answer(question->request, {QuestionRequest::Answer::text("a")});
            }
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return 0;
}
