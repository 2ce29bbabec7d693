#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/Conversation/AgentEvent.hpp"
#include "agent/Codex/CodexItems.hpp"
#include "agent/Conversation/QuestionRequest.hpp"
#include "agent/Conversation/TokenUsage.hpp"

namespace korvanta::agent {

// The state machine of one conversation with one `codex app-server` child. It does no input or
// output of its own: each call takes one output line of the child (or one command of the user)
// and yields the events for the chat and the lines to write back, in order. The owner writes
// those lines before its next call and keeps the client under one lock.
class CodexClient {
public:
    struct Settings {
        std::string cwd;
        std::optional<std::string> model;
        std::string instructions;
        std::optional<std::string> resume;
        std::optional<std::string> context;
        std::string version;
        std::optional<std::string> defaultModel;
    };

    // The kind of a request awaiting its reply.
    enum class Method { initialize, configRead, threadStart, threadResume, turnStart, turnInterrupt };

    // Instructions a thread has just received (its developer instructions, or first-turn context).
    struct Delivered {
        std::string thread;
        std::string instructions;
        bool operator==(const Delivered&) const = default;
    };

    explicit CodexClient(Settings settings);

    // The first line to write: "initialize".
    std::string start();
    // A user turn; the "turn/start" line, or nothing while the thread is not open (then queued).
    std::optional<std::string> send(const std::string& text, const std::vector<std::string>& imagePaths);
    // Asks to stop the current turn; the "turn/interrupt" line once both ids are known.
    std::optional<std::string> interrupt();
    // The reply to a question request this client raised; no answers means the user declined.
    std::string answer(const QuestionRequest& request, const std::optional<std::vector<QuestionRequest::Answer>>& answers);
    std::optional<Delivered> takeDelivered();
    // Handles one output line of the child, appending events and lines to write.
    void receive(std::string_view line, std::vector<AgentEvent>& events, std::vector<std::string>& writes);

    const std::optional<std::string>& threadID() const { return threadID_; }
    const std::optional<std::string>& turnID() const { return turnID_; }
    bool turnOpen() const { return turnOpen_; }
    bool failed() const { return failed_; }
    bool ready() const { return ready_; }
    // The server's version, once its reply to "initialize" named one.
    const std::optional<std::vector<int>>& serverVersion() const { return serverVersion_; }
    // The oldest server known to page thread histories ("excludeTurns" on "thread/resume").
    static constexpr int pagedHistories[3] = {0, 166, 0};

    static constexpr std::string_view couldNotStart = "Codex could not start";
    static constexpr std::string_view noThread = "Codex did not start a thread";
    static constexpr std::string_view resumeFailed = "Codex could not continue the earlier conversation; this is a new one";
    // What a retry notice says once Codex has used up its reconnections and only waits.
    static constexpr std::string_view waitingForNetwork = "waiting for network";

private:
    struct Turn {
        std::string text;
        std::vector<std::string> imagePaths;
    };
    struct ContextSent {
        std::int64_t id = 0;
        std::string text;
    };

    std::string issue(Method method, std::string line);
    std::int64_t takeID(Method method);
    void success(Method method, std::int64_t id, const nlohmann::json& result, std::vector<AgentEvent>& events,
                 std::vector<std::string>& writes);
    void failure(Method method, std::int64_t id, const std::string& message, std::vector<AgentEvent>& events,
                 std::vector<std::string>& writes);
    void openThread(std::vector<AgentEvent>& events, std::vector<std::string>& writes);
    // The server is recent enough to page thread histories.
    bool pagesHistories() const;
    std::string turnLine(const Turn& turn, const std::string& thread);
    void sendWaitingInterrupt(std::vector<std::string>& writes);
    void fail(std::string text, std::optional<std::string> detail, std::vector<AgentEvent>& events);
    void closeTurn();

    void notification(const std::string& method, const nlohmann::json& params, std::vector<AgentEvent>& events,
                      std::vector<std::string>& writes);
    void serverRequest(const std::string& method, const std::string& key, const nlohmann::json& params,
                       std::vector<AgentEvent>& events, std::vector<std::string>& writes);
    void startMessage(const std::string& id, std::vector<AgentEvent>& events);
    void item(const nlohmann::json& item, bool started, std::vector<AgentEvent>& events);
    void turnCompleted(const nlohmann::json& params, std::vector<AgentEvent>& events);
    void tokenUsage(const nlohmann::json& params);
    static std::optional<QuestionRequest> question(const std::string& key, const std::optional<std::string>& itemID,
                                                   const nlohmann::json& params);

    Settings settings_;
    std::int64_t nextID_ = 0;
    std::map<std::int64_t, Method> pending_;
    bool ready_ = false;
    bool failed_ = false;
    std::optional<std::string> threadID_;
    std::optional<std::string> turnID_;
    bool turnOpen_ = false;
    std::optional<Turn> queued_;
    bool interruptWaiting_ = false;
    std::vector<std::string> mcpServers_;
    std::optional<std::string> configModel_;
    std::optional<std::vector<int>> serverVersion_;
    std::optional<ContextSent> contextSent_;
    std::optional<Delivered> delivered_;
    std::optional<std::string> streaming_;
    std::vector<std::string> openTools_;
    std::map<std::string, std::vector<CodexItems::Change>> fileChanges_;
    std::optional<TokenUsage> usage_;
    std::set<std::string> toolQuestions_;
    std::optional<std::int64_t> contextTokens_;
    std::optional<std::int64_t> contextWindow_;
};

} // namespace korvanta::agent
