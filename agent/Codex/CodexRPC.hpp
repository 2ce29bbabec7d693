#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/Conversation/JSONValue.hpp"
#include "agent/Conversation/QuestionRequest.hpp"

namespace korvanta::agent {

// Every line the application writes to `codex app-server`: compact JSON objects with "/" not
// escaped and one line feed at the end, without a protocol-version member. Requests carry the
// caller's integer id; replies to the server's requests carry the server's id in the JSON type
// it came in, kept meanwhile as a text key.
class CodexRPC {
public:
    // Requests of the application.
    static std::string initialize(std::int64_t id, std::string_view version);
    static std::string configRead(std::int64_t id, std::string_view cwd);
    static std::string threadStart(std::int64_t id, const JSONValue& params);
    static std::string threadResume(std::int64_t id, const JSONValue& params);
    static std::string turnStart(std::int64_t id, std::string_view threadID, std::string_view text,
                                 const std::vector<std::string>& imagePaths,
                                 const std::optional<std::string>& context);
    static std::string turnInterrupt(std::int64_t id, std::string_view threadID, std::string_view turnID);
    static std::string threadList(std::int64_t id, const std::optional<std::string>& cwd, std::int64_t limit,
                                  const std::optional<std::string>& cursor);
    // "thread/read": the thread's record only, or (`includeTurns`, the form servers before paged
    // histories answer) with all its turns.
    static std::string threadRead(std::int64_t id, std::string_view threadID, bool includeTurns);
    // "thread/turns/list": one page of a paged history, newest turns first, with their items.
    static std::string threadTurnsList(std::int64_t id, std::string_view threadID, std::int64_t limit,
                                       const std::optional<std::string>& cursor);
    // The version of the server a reply to "initialize" names in its user agent
    // ("korvanta/0.177.3 (Debian …)" gives 0, 177, 3); nothing when it names none.
    static std::optional<std::vector<int>> serverVersion(const nlohmann::json& initializeResult);
    static std::string modelList(std::int64_t id, const std::optional<std::string>& cursor);

    // The notification that ends the handshake.
    static std::string initialized();

    // Replies to requests of the server, addressed by request key.
    static std::string approve(std::string_view requestID, bool accept);
    static std::string refuse(std::string_view requestID, std::string_view method);
    static std::string answer(const QuestionRequest& request, const std::vector<QuestionRequest::Answer>& answers);
    static std::string decline(const QuestionRequest& request);
    static std::string toolResult(std::string_view requestID, bool success, std::string_view text);
    static std::string toolAnswer(const QuestionRequest& request, const std::vector<QuestionRequest::Answer>& answers);
    static std::string toolDecline(const QuestionRequest& request);

    // The tool result text of answered dynamic-tool questions.
    static std::string answeredText(const QuestionRequest& request, const std::vector<QuestionRequest::Answer>& answers);

    // The text key of a request id: an integer's decimal text, a string's JSON text (quotes
    // included); nothing for a missing id or one of another kind.
    static std::optional<std::string> requestKey(const nlohmann::json* id);
    // The JSON value to reply with for a key.
    static nlohmann::json requestValue(std::string_view key);

    static constexpr std::string_view declinedToolText = "The user declined to answer. Continue with your best judgement.";
};

} // namespace korvanta::agent
