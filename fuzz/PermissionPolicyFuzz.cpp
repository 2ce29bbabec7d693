// Judges arbitrary requests in the default mode. The first byte chooses the kind: a shell
// command (also as Codex reports it, wrapped in a login shell), a run of Codex app-server lines
// whose permission requests are judged (file changes with moves among them, commands with the
// folder they run in), a tool input object judged as each file tool's, or a command with the
// folder it runs in (the first line, the rest the command). An allowed command must be one
// single command once its continued lines are joined.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/Codex/CodexClient.hpp"
#include "agent/Codex/CodexCommand.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"
#include "agent/Permissions/ShellCommand.hpp"

using namespace korvanta::agent;

namespace {

const PermissionPolicy& policy() {
    static const PermissionPolicy value(PermissionMode::default_, {"/nonexistent/korvanta-fuzz/project"},
                                        "/opt/korvanta/bin/korvanta",
                                        SecretPaths({"/nonexistent/korvanta-fuzz/home/.ssh"}, "/nonexistent/korvanta-fuzz/home"));
    return value;
}

void judgeCommand(std::string_view text) {
    const auto decision = policy().decide("Bash", JSONValue(JSONValue::Object{{"command", std::string(text)}}));
    if (decision == PermissionPolicy::Decision::allow && !ShellCommand::singleText(text)) {
        std::abort();
    }
    (void)policy().decide("Bash", JSONValue(JSONValue::Object{{"command", CodexCommand::unwrap(text)}}));
}

// A Codex client with a thread open, built once; each input gets its own copy.
const CodexClient& openedClient() {
    static const CodexClient client = [] {
        CodexClient::Settings settings;
        settings.cwd = "/nonexistent/korvanta-fuzz/project";
        settings.instructions = "rules";
        settings.version = "0";
        CodexClient made(settings);
        std::vector<AgentEvent> events;
        std::vector<std::string> writes;
        made.start();
        made.receive(R"({"id":0,"result":{}})", events, writes);
        made.receive(R"({"id":1,"result":{"config":{}}})", events, writes);
        made.receive(R"({"id":2,"result":{"thread":{"id":"t"}}})", events, writes);
        return made;
    }();
    return client;
}

void judgeCodexLines(std::string_view input) {
    CodexClient client = openedClient();
    std::vector<AgentEvent> events;
    std::vector<std::string> writes;
    while (!input.empty()) {
        std::size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        events.clear();
        writes.clear();
        client.receive(line, events, writes);
        for (const auto& event : events) {
            if (const auto* permission = event.as<AgentEvent::Permission>()) {
                (void)policy().decide(permission->request);
            }
        }
    }
}

void judgeCommandInFolder(std::string_view text) {
    const std::size_t end = text.find('\n');
    const std::string folder(text.substr(0, end));
    const std::string command(end == std::string_view::npos ? std::string_view() : text.substr(end + 1));
    const auto decision =
        policy().decide("Bash", JSONValue(JSONValue::Object{{"command", command}, {"cwd", folder}}));
    if (decision == PermissionPolicy::Decision::allow && !ShellCommand::singleText(command)) {
        std::abort();
    }
}

void judgeInput(std::string_view text) {
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        return;
    }
    JSONValue input(parsed);
    for (const char* tool : {"Write", "Edit", "MultiEdit", "Read", "Grep", "Bash"}) {
        (void)policy().decide(tool, input);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)policy();
    (void)openedClient();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        judgeCommand(text);
        break;
    case 1:
        judgeCodexLines(text);
        break;
    case 2:
        judgeInput(text);
        break;
    default:
        judgeCommandInFolder(text);
        break;
    }
    return 0;
}
