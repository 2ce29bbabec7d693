#include "agent/Codex/CodexThreadQuery.hpp"

#include "agent/Codex/CodexHistory.hpp"
#include "agent/Codex/CodexRPC.hpp"

namespace korvanta::agent {

std::string CodexThreadQuery::start() {
    waiting_ = nextID_;
    ++nextID_;
    return CodexRPC::initialize(*waiting_, version_);
}

std::string CodexThreadQuery::next(const std::optional<std::string>& cursor) {
    waiting_ = nextID_;
    ++nextID_;
    if (const auto* read = std::get_if<Read>(&ask_)) {
        return CodexRPC::threadRead(*waiting_, read->thread);
    }
    return CodexRPC::threadList(*waiting_, std::get<List>(ask_).cwd, pageSize, cursor);
}

std::vector<std::string> CodexThreadQuery::receive(std::string_view line) {
    if (finished_) {
        return {};
    }
    auto reply = awaitedReply(line, waiting_);
    if (!reply) {
        return {};
    }
    auto found = reply->find("result");
    const nlohmann::json* result = found != reply->end() && found->is_object() ? &*found : nullptr;
    if (*waiting_ == 0) {
        if (result == nullptr) {
            finished_ = true;
            failed_ = true;
            return {};
        }
        return {CodexRPC::initialized(), next(std::nullopt)};
    }
    if (std::holds_alternative<Read>(ask_)) {
        if (result != nullptr) {
            messages_ = CodexHistory::messages(*result);
        } else {
            missing_ = true;
        }
        finished_ = true;
        return {};
    }
    if (result == nullptr) {
        finished_ = true;
        failed_ = true;
        return {};
    }
    CodexHistory::Page page = CodexHistory::summaries(*result);
    for (auto& summary : page.summaries) {
        if (seen_.insert(summary.id).second) {
            summaries_.push_back(std::move(summary));
        }
    }
    ++pages_;
    if (!page.next) {
        complete_ = true;
        finished_ = true;
        return {};
    }
    if (pages_ < maxPages) {
        return {next(page.next)};
    }
    finished_ = true;
    return {};
}

} // namespace korvanta::agent
