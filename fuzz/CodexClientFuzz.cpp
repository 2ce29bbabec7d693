// Feeds arbitrary app-server output, one line per input line, to a Codex conversation that has a
// thread open and a turn running, and answers every question it raises.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Codex/CodexClient.hpp"

using namespace korvanta::agent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CodexClient::Settings settings;
    settings.cwd = "/p";
    settings.instructions = "rules";
    settings.version = "0";
    settings.resume = "t";
    settings.context = "ctx";
    CodexClient client(settings);
    std::vector<AgentEvent> events;
    std::vector<std::string> writes;
    client.start();
    client.send("go", {"/a.png"});
    client.receive(R"({"id":0,"result":{}})", events, writes);
    client.receive(R"({"id":1,"result":{"config":{"mcp_servers":{"a":{}}}}})", events, writes);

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
