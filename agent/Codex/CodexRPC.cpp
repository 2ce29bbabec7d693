/*
 * Turns calls into the text lines of the app-server protocol, and reads back a few values from it.
 * Requests carry an id chosen by the caller, while replies repeat the id of the server's own
 * request, which travels through the program as a text key made by requestKey() and undone by
 * requestValue(). Questions are answered in two forms: answer() and decline() give a map by
 * question id, toolAnswer() and toolDecline() a tool result with readable text. There is no shared
 * state; writing the lines and matching replies is left to the callers.
 */
#include "agent/Codex/CodexRPC.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/Base/JSONWriter.hpp"
#include "core/Skill/CodexVersion.hpp"

namespace korvanta::agent {

namespace {

using json = nlohmann::json;

// The line feed marks the end of a message, so each returned string is one complete message and
// must be written without adding another.
std::string line(const json& object) { return JSONWriter::compact(object) + "\n"; }

std::string request(std::int64_t id, std::string_view method, json params) {
    json object = json::object();
    object["id"] = id;
    object["method"] = std::string(method);
    object["params"] = std::move(params);
    return line(object);
}

// `member` is "result" or "error", and `body` its content. The id goes through requestValue(), so
// a numeric id returns as a number and a string id as a string.
std::string reply(std::string_view requestID, std::string_view member, json body) {
    json object = json::object();
    object["id"] = CodexRPC::requestValue(requestID);
    object[std::string(member)] = std::move(body);
    return line(object);
}

// Reads a whole text as a decimal integer with an optional sign, within the signed 64-bit range.
std::optional<std::int64_t> decimal(std::string_view text) {
    // std::from_chars takes a minus but no plus, so the plus is removed first. The second test
    // stops "+-5" from being read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    bool negative = !text.empty() && text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty()) {
        return std::nullopt;
    }
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    // The digits are known to be valid here, so what can still fail is the range:
    // "9223372036854775808" is one too large and gives nothing.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// Has to be the first request on a connection; initialized() follows once its reply has arrived,
// as CodexModelQuery does.
std::string CodexRPC::initialize(std::int64_t id, std::string_view version) {
    json params = {{"clientInfo", {{"name", "korvanta"}, {"title", "Korvanta"}, {"version", std::string(version)}}},
                   {"capabilities", {{"experimentalApi", true}}}};
    return request(id, "initialize", std::move(params));
}

std::string CodexRPC::configRead(std::int64_t id, std::string_view cwd) {
    return request(id, "config/read", {{"cwd", std::string(cwd)}});
}

std::string CodexRPC::threadStart(std::int64_t id, const JSONValue& params) {
    return request(id, "thread/start", params.any());
}

std::string CodexRPC::threadResume(std::int64_t id, const JSONValue& params) {
    return request(id, "thread/resume", params.any());
}

// The text comes first in the input, then the images in the given order. The context is sent
// beside the input rather than inside it, so it does not become part of the user's text.
std::string CodexRPC::turnStart(std::int64_t id, std::string_view threadID, std::string_view text,
                                const std::vector<std::string>& imagePaths, const std::optional<std::string>& context) {
    json input = json::array();
    input.push_back({{"type", "text"}, {"text", std::string(text)}});
    for (const auto& path : imagePaths) {
        input.push_back({{"type", "localImage"}, {"path", path}});
    }
    json params = {{"threadId", std::string(threadID)}, {"input", std::move(input)}};
    // Tests for presence, not for content: an empty context string is still sent.
    if (context) {
        params["additionalContext"] = {{"korvanta-skill", {{"kind", "application"}, {"value", *context}}}};
    }
    return request(id, "turn/start", std::move(params));
}

std::string CodexRPC::turnInterrupt(std::int64_t id, std::string_view threadID, std::string_view turnID) {
    return request(id, "turn/interrupt", {{"threadId", std::string(threadID)}, {"turnId", std::string(turnID)}});
}

// Folder and cursor are left out when absent instead of being sent as null. To read on, pass the
// cursor of the previous page with the same folder and limit.
std::string CodexRPC::threadList(std::int64_t id, const std::optional<std::string>& cwd, std::int64_t limit,
                                 const std::optional<std::string>& cursor) {
    json params = {{"limit", limit}};
    if (cwd) {
        params["cwd"] = *cwd;
    }
    if (cursor) {
        params["cursor"] = *cursor;
    }
    return request(id, "thread/list", std::move(params));
}

std::string CodexRPC::threadRead(std::int64_t id, std::string_view threadID, bool includeTurns) {
    json params = {{"threadId", std::string(threadID)}};
    if (includeTurns) {
        params["includeTurns"] = true;
    }
    return request(id, "thread/read", std::move(params));
}

// Asks for descending order, so a caller that shows a history from its beginning has to reverse
// what it receives.
std::string CodexRPC::threadTurnsList(std::int64_t id, std::string_view threadID, std::int64_t limit,
                                      const std::optional<std::string>& cursor) {
    json params = {{"threadId", std::string(threadID)}, {"limit", limit}, {"sortDirection", "desc"}, {"itemsView", "full"}};
    if (cursor) {
        params["cursor"] = *cursor;
    }
    return request(id, "thread/turns/list", std::move(params));
}

// Takes the version from the first word of the user agent: "codex/0.177.0 (Linux; a/b)" is cut to
// "codex/0.177.0", and the part after the last slash is "0.177.0". A missing or non-text user
// agent, or a first word without a slash, gives nothing.
std::optional<std::vector<int>> CodexRPC::serverVersion(const nlohmann::json& initializeResult) {
    if (!initializeResult.is_object()) {
        return std::nullopt;
    }
    auto agent = initializeResult.find("userAgent");
    if (agent == initializeResult.end() || !agent->is_string()) {
        return std::nullopt;
    }
    const std::string& text = agent->get_ref<const std::string&>();
    std::string_view word(text);
    // The cut has to come before the search for the last slash, or a slash in the later words
    // would be found instead. Without a blank the whole text is kept.
    word = word.substr(0, word.find_first_of(" \t"));
    const std::size_t slash = word.rfind('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    return CodexVersion::parse(word.substr(slash + 1));
}

// Hidden models are already excluded in the request; CodexModels::decode() drops any that arrive
// all the same.
std::string CodexRPC::modelList(std::int64_t id, const std::optional<std::string>& cursor) {
    json params = {{"includeHidden", false}};
    if (cursor) {
        params["cursor"] = *cursor;
    }
    return request(id, "model/list", std::move(params));
}

// A notification: it has no id, so no reply is to be awaited for it.
std::string CodexRPC::initialized() { return line({{"method", "initialized"}}); }

std::string CodexRPC::approve(std::string_view requestID, bool accept) {
    return reply(requestID, "result", {{"decision", accept ? "accept" : "decline"}});
}

// -32601 is the JSON-RPC code for an unknown method. Answering with an error ends the request,
// where silence would leave the server waiting.
std::string CodexRPC::refuse(std::string_view requestID, std::string_view method) {
    return reply(requestID, "error",
                 {{"code", -32601}, {"message", "Korvanta does not handle " + std::string(method)}});
}

// Pairs questions and answers by position, then files each answer under its question's id. The ids
// are read from the raw input, unlike answeredText(), which uses the parsed questions.
std::string CodexRPC::answer(const QuestionRequest& request, const std::vector<QuestionRequest::Answer>& answers) {
    json byID = json::object();
    const JSONValue* questions = request.input["questions"];
    const JSONValue::Array* list = questions ? questions->array() : nullptr;
    if (list) {
        // The shorter list sets the count, so three questions with two answers leave the third out
        // of the reply.
        std::size_t count = std::min(list->size(), answers.size());
        for (std::size_t i = 0; i < count; ++i) {
            const JSONValue::Object* question = (*list)[i].object();
            // Skipping moves past the answer at the same position too, so later pairs stay
            // aligned.
            if (!question || question->empty()) {
                continue;
            }
            auto id = question->find("id");
            if (id == question->end() || !id->second.string()) {
                continue;
            }
            // A single text becomes a list of one, as the reply holds a list in either case. An
            // answer that is neither text nor list leaves it empty.
            json texts = json::array();
            if (const auto* text = answers[i].textValue()) {
                texts.push_back(*text);
            } else if (const auto* items = answers[i].listValue()) {
                for (const auto& item : *items) {
                    texts.push_back(item);
                }
            }
            byID[*id->second.string()] = {{"answers", std::move(texts)}};
        }
    }
    return reply(request.requestID, "result", {{"answers", std::move(byID)}});
}

// Still a "result" and not an "error": the request counts as handled, with no question answered.
std::string CodexRPC::decline(const QuestionRequest& request) {
    return reply(request.requestID, "result", {{"answers", json::object()}});
}

std::string CodexRPC::toolResult(std::string_view requestID, bool success, std::string_view text) {
    json items = json::array();
    items.push_back({{"type", "inputText"}, {"text", std::string(text)}});
    return reply(requestID, "result", {{"success", success}, {"contentItems", std::move(items)}});
}

// For questions that came as a call of the dynamic tool: the answers are folded into one text,
// since the tool result carries text items and no map by id.
std::string CodexRPC::toolAnswer(const QuestionRequest& request, const std::vector<QuestionRequest::Answer>& answers) {
    return toolResult(request.requestID, true, answeredText(request, answers));
}

// Reports the call as unsuccessful, with a fixed text in place of answers.
std::string CodexRPC::toolDecline(const QuestionRequest& request) {
    return toolResult(request.requestID, false, declinedToolText);
}

// Picking "Red" and "Blue" for the question "Colour?" gives "Colour?"="Red,Blue" between the two
// fixed sentences. Pairs are separated by a comma and a blank, choices within one answer by a
// comma alone.
std::string CodexRPC::answeredText(const QuestionRequest& request,
                                   const std::vector<QuestionRequest::Answer>& answers) {
    std::string text = "Your questions have been answered: ";
    std::size_t count = std::min(request.questions.size(), answers.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            text += ", ";
        }
        std::string answer;
        if (const auto* single = answers[i].textValue()) {
            answer = *single;
        } else if (const auto* items = answers[i].listValue()) {
            for (std::size_t k = 0; k < items->size(); ++k) {
                if (k > 0) {
                    answer += ",";
                }
                answer += (*items)[k];
            }
        }
        text += "\"" + request.questions[i].question + "\"=\"" + answer + "\"";
    }
    text += ". You can now continue with these answers in mind.";
    return text;
}

// Makes a text key that keeps the id's type: the number 7 becomes 7, the string "7" keeps its
// quotation marks, so the two never collide. A missing id, a fraction, null or any other type
// gives no key.
std::optional<std::string> CodexRPC::requestKey(const nlohmann::json* id) {
    if (!id) {
        return std::nullopt;
    }
    if (id->is_number_integer()) {
        if (id->is_number_unsigned()) {
            auto value = id->get<std::uint64_t>();
            // Larger values are refused because requestValue() reads at most the signed 64-bit
            // range and would send them back as strings.
            if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::nullopt;
            }
            return std::to_string(value);
        }
        return std::to_string(id->get<std::int64_t>());
    }
    if (id->is_string()) {
        return JSONWriter::compact(*id);
    }
    return std::nullopt;
}

// The number is tried first; a quoted key cannot pass as one, because it begins with a quotation
// mark. Text that is neither a number nor a JSON string, such as abc, is sent back as a plain
// string.
nlohmann::json CodexRPC::requestValue(std::string_view key) {
    if (auto value = decimal(key)) {
        return *value;
    }
    json parsed = json::parse(key.begin(), key.end(), nullptr, false);
    if (!parsed.is_discarded() && parsed.is_string()) {
        return parsed;
    }
    return std::string(key);
}

} // namespace korvanta::agent
