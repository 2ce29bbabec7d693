// Feeds arbitrary app-server output, one line per input line, to a Codex conversation that has a
// thread open and a turn running, and answers every question it raises.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Codex/CodexClient.hpp"

using namespace korvanta::agent;

namespace {

// A client with a thread open and a turn running, built once; each input gets its own copy.
const CodexClient& opened() {
    static const CodexClient client = [] {
        CodexClient::Settings settings;
        settings.cwd = "/p";
        settings.instructions = "rules";
        settings.version = "0";
        settings.resume = "t";
        settings.context = "ctx";
        CodexClient made(settings);
        std::vector<AgentEvent> events;
        std::vector<std::string> writes;
        made.start();
        made.send("go", {"/a.png"});
        made.receive(R"({"id":0,"result":{}})", events, writes);
        made.receive(R"({"id":1,"result":{"config":{"mcp_servers":{"a":{}}}}})", events, writes);
        return made;
    }();
    return client;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)opened();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CodexClient client = opened();
    std::vector<AgentEvent> events;
    std::vector<std::string> writes;

    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        std::size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        events.clear();
        writes.clear();
        client.receive(line, events, writes);
        for (const auto& event : events) {
            if (const auto* question = event.as<AgentEvent::Question>()) {
                client.answer(question->request, std::vector<QuestionRequest::Answer>(
                                                     question->request.questions.size(), QuestionRequest::Answer::text("a")));
            }
        }
        if (line.size() % 3 == 0) {
            client.interrupt();
        }
        client.takeDelivered();
    }
    return 0;
}
