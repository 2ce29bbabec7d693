#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "agent/Conversation/AgentMessage.hpp"
#include "agent/Codex/CodexQuery.hpp"
#include "agent/Conversation/SessionSummary.hpp"

namespace korvanta::agent {

// Asks a `codex app-server` for the threads of a folder ("thread/list", page by page, at most
// maxPages pages of pageSize) or for the turns of one thread. A thread is first read without its
// turns ("thread/read"); a paged history then comes page by page ("thread/turns/list", newest
// first, at most maxTurnPages pages of pageSize, so that a cut history keeps its newest turns),
// any other (a legacy thread, an older server) whole ("thread/read" with its turns).
class CodexThreadQuery : public CodexQuery {
public:
    static constexpr int maxPages = 10;
    static constexpr std::int64_t pageSize = 100;
    static constexpr int maxTurnPages = 20;

    struct List {
        std::optional<std::string> cwd;  // no folder filter when absent
        bool operator==(const List&) const = default;
    };
    struct Read {
        std::string thread;
        bool operator==(const Read&) const = default;
    };
    using Ask = std::variant<List, Read>;

    CodexThreadQuery(Ask ask, std::string version) : ask_(std::move(ask)), version_(std::move(version)) {}

    std::string start() override;
    std::vector<std::string> receive(std::string_view line) override;
    bool finished() const override { return finished_; }

    const Ask& ask() const { return ask_; }
    // The server rejected the handshake, or a list page came back without a result.
    bool failed() const { return failed_; }
    // List: the threads received so far, each id once, in the order received.
    const std::vector<SessionSummary>& summaries() const { return summaries_; }
    // List: the server said no further page exists.
    bool complete() const { return complete_; }
    // Read: the thread's history.
    const std::vector<AgentMessage>& messages() const { return messages_; }
    // Read: the reply carried no result.
    bool missing() const { return missing_; }
    // Read: how the turns were asked for.
    enum class Step { handshake, thread, pages, whole };
    Step step() const { return step_; }
    const std::string& version() const { return version_; }
    std::int64_t nextID() const { return nextID_; }
    int pages() const { return pages_; }
    std::optional<std::int64_t> waiting() const { return waiting_; }

private:
    std::string next(const std::optional<std::string>& cursor);
    std::vector<std::string> readStep(const nlohmann::json* result);
    void finishTurns();

    Ask ask_;
    bool finished_ = false;
    bool failed_ = false;
    std::vector<SessionSummary> summaries_;
    bool complete_ = false;
    std::vector<AgentMessage> messages_;
    bool missing_ = false;
    std::string version_;
    std::int64_t nextID_ = 0;
    int pages_ = 0;
    std::set<std::string> seen_;
    std::optional<std::int64_t> waiting_;
    Step step_ = Step::handshake;
    // The turns of a paged history received so far, newest first.
    std::vector<nlohmann::json> turns_;
};

} // namespace korvanta::agent
