#include "RecordedCodex.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "TestSupport.hpp"

namespace korvanta::test {

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) {
        return;
    }
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

} // namespace

std::vector<std::string> recordedItemLines(const std::string& recording, const std::string& type,
                                           const std::string& project, const std::string& thread,
                                           const std::string& turn) {
    const std::string text = readFile(fixturePath("recorded/codex/" + recording + "/stdout.jsonl"));
    std::vector<std::string> kept;
    std::string item;
    std::string recordedThread;
    std::string recordedTurn;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const auto message = nlohmann::json::parse(line, nullptr, false);
        if (!message.is_object() || !message.contains("method") || !message.contains("params")) {
            continue;
        }
        const std::string method = message["method"].get<std::string>();
        const auto& params = message["params"];
        if (item.empty()) {
            if (method == "item/started" && params.contains("item") && params["item"].value("type", "") == type) {
                item = params["item"].value("id", "");
                recordedThread = params.value("threadId", "");
                recordedTurn = params.value("turnId", "");
                kept.push_back(line);
            }
            continue;
        }
        const bool ofItem = (params.contains("item") && params["item"].value("id", "") == item) ||
                            params.value("itemId", "") == item;
        if (ofItem || method == "serverRequest/resolved") {
            kept.push_back(line);
        }
        if (method == "item/completed" && ofItem) {
            break;
        }
    }
    if (item.empty() || recordedThread.empty() || recordedTurn.empty()) {
        throw std::runtime_error("no " + type + " item in the recording " + recording);
    }
    for (auto& line : kept) {
        replaceAll(line, "{{PROJECT}}", project);
        replaceAll(line, recordedThread, thread);
        replaceAll(line, recordedTurn, turn);
    }
    return kept;
}

} // namespace korvanta::test
