/*
 * Turns output with one JSON object per line into events, and those into one transcript. parseAll
 * cuts the text into lines and hands each to parse, which keeps a kind, a text and, for a
 * completed turn, its usage; fold then gathers the events in order. Lines that are not a JSON
 * object with a string type are dropped without an error, so other output between events does not
 * stop the reading.
 */
#include "core/Generator/CodexEvent.hpp"

#include <nlohmann/json.hpp>

#include "core/Base/JSONWriter.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta {

namespace {

// Null, "", {} and [] count as empty. Numbers and booleans are true whatever their value, 0 and
// false included.
bool isTruthy(const nlohmann::json& value) {
    if (value.is_null()) {
        return false;
    }
    if (value.is_string()) {
        return !value.get_ref<const std::string&>().empty();
    }
    if (value.is_object() || value.is_array()) {
        return !value.empty();
    }
    return true;
}

// The fallback puts a replacement character where a string holds invalid UTF-8, so a failure
// detail the writer refuses still gives a text.
std::string jsonText(const nlohmann::json& value) {
    try {
        return JSONWriter::write(value, {false, false});
    } catch (const std::exception&) {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

} // namespace

std::optional<CodexEvent> CodexEvent::parse(std::string_view line) {
    // The last argument switches exceptions off, so bad JSON comes back as a discarded value.
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        return std::nullopt;
    }
    const auto type = object.find("type");
    if (type == object.end() || !type->is_string()) {
        return std::nullopt;
    }
    const std::string& name = type->get_ref<const std::string&>();
    CodexEvent event;
    event.kind = Kind::other;
    // Stays in force for types not handled below, and for known ones with unfit fields, such as
    // thread.started without a string thread_id.
    event.text = name;
    if (name == "thread.started") {
        const auto id = object.find("thread_id");
        if (id != object.end() && id->is_string()) {
            event.kind = Kind::threadStarted;
            event.text = id->get<std::string>();
        }
    } else if (name == "item.completed") {
        const auto item = object.find("item");
        if (item != object.end() && item->is_object()) {
            const auto itemType = item->find("type");
            if (itemType != item->end() && itemType->is_string() && *itemType == "agent_message") {
                const auto text = item->find("text");
                event.kind = Kind::agentMessage;
                // An agent message without a string text still counts as a message, with empty
                // text.
                event.text = text != item->end() && text->is_string() ? text->get<std::string>() : std::string();
            }
        }
    } else if (name == "turn.completed") {
        event.kind = Kind::turnCompleted;
        event.text.clear();
        const auto usage = object.find("usage");
        if (usage != object.end() && usage->is_object()) {
            event.usage = ImageUsage::fromJSON(*usage);
        }
    } else if (name == "turn.failed" || name == "error") {
        event.kind = Kind::failure;
        // Starts from the whole object, so a failure without details still has a text. With
        // "error": {} and "message": "quota" the empty error is passed over and the message is
        // taken.
        const nlohmann::json* detail = &object;
        for (const char* key : {"error", "message"}) {
            const auto candidate = object.find(key);
            if (candidate != object.end() && isTruthy(*candidate)) {
                detail = &*candidate;
                break;
            }
        }
        event.text = jsonText(*detail);
    }
    return event;
}

std::vector<CodexEvent> CodexEvent::parseAll(std::string_view data) {
    // The views given to parse point into this string, so it must outlive the last call of take.
    const std::string text = TextRules::validUTF8(data);
    std::vector<CodexEvent> events;
    std::size_t start = 0;
    auto take = [&](std::size_t end) {
        // Two breaks in a row leave nothing between them, and such empty lines are skipped.
        if (end > start) {
            if (auto event = parse(std::string_view(text).substr(start, end - start))) {
                events.push_back(std::move(*event));
            }
        }
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t separator = 0;
        if (c == '\n' || c == '\v' || c == '\f') {
            separator = 1;
        } else if (c == '\r') {
            separator = i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            // U+0085 is C2 85 in UTF-8, and U+2028 and U+2029 are E2 80 A8 and E2 80 A9. The whole
            // sequence must match, because other characters share these lead bytes.
            separator = 2;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            separator = 3;
        }
        if (separator == 0) {
            ++i;
            continue;
        }
        take(i);
        i += separator;
        start = i;
    }
    // The last line may have no break after it.
    take(text.size());
    return events;
}

CodexTranscript CodexTranscript::fold(const std::vector<CodexEvent>& events) {
    CodexTranscript transcript;
    for (const CodexEvent& event : events) {
        // Messages and errors add up, while thread id and usage are overwritten: the last event of
        // the kind wins, and usage is not summed over turns.
        switch (event.kind) {
        case CodexEvent::Kind::threadStarted:
            transcript.threadID = event.text;
            break;
        case CodexEvent::Kind::agentMessage:
            transcript.messages.push_back(event.text);
            break;
        case CodexEvent::Kind::turnCompleted:
            transcript.usage = event.usage;
            break;
        case CodexEvent::Kind::failure:
            transcript.errors.push_back(event.text);
            break;
        case CodexEvent::Kind::other:
            break;
        }
    }
    return transcript;
}

} // namespace korvanta
