/*
 * Converts the JSON results of thread queries into session summaries and chat messages. For a
 * listing, an id, a title and a date are taken from the threads, and the cursor is passed on for
 * the next request. For a transcript, the turn array is located and its items go one by one
 * through CodexItems, with the messages appended in turn order. Entries of the wrong shape are
 * skipped, so one bad record does not cost the rest. Interrupted turns get special handling: a
 * cut-off command is given a readable output, and a notice closes the turn. No state is kept
 * between calls.
 */
#include "agent/Codex/CodexHistory.hpp"

#include <charconv>

#include "agent/Conversation/AgentReference.hpp"
#include "agent/Codex/CodexItems.hpp"
#include "agent/Conversation/JSONMembers.hpp"

namespace korvanta::agent {

namespace {

// Null stands for an absent member as well as one of another type, so callers need a single check.
// The result points into the JSON and must not outlive it.
const std::string* stringMember(const nlohmann::json& object, const char* key) {
    const auto* value = JSONMembers::member(object, key);
    return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// A floating-point number written in plain decimal or exponent form, nothing else around it.
std::optional<double> readNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    // std::from_chars accepts no leading plus, so one is removed: "+5" is read as 5. "+-5" keeps
    // its plus and is therefore rejected below instead of being read as -5.
    if (text.size() >= 2 && text.front() == '+' && text[1] != '-') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Parsing stops at the first character that does not fit, so the end is compared too;
    // otherwise "12abc" would pass as 12.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Tells a command cut off by an interruption from one that failed by itself: status "failed", exit
// code -1 and no output. A command that did print something does not match, so its real output is
// kept.
bool isInterruptedCommand(const nlohmann::json& item) {
    const auto* type = stringMember(item, "type");
    const auto* status = stringMember(item, "status");
    const auto* exitCode = JSONMembers::member(item, "exitCode");
    if (type == nullptr || *type != "commandExecution" || status == nullptr || *status != "failed" ||
        exitCode == nullptr || !exitCode->is_number() || exitCode->get<double>() != -1) {
        return false;
    }
    const auto* output = stringMember(item, "aggregatedOutput");
    return output == nullptr || output->empty();
}

} // namespace

std::optional<Date> CodexHistory::date(const nlohmann::json* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    std::optional<double> seconds;
    if (value->is_number()) {
        seconds = value->get<double>();
    } else if (value->is_string()) {
        seconds = readNumber(value->get_ref<const std::string&>());
    }
    // The negated comparison also turns away NaN, which a test for `<= 0` would let through.
    if (!seconds || !(*seconds > 0)) {
        return std::nullopt;
    }
    return StateCoding::dateFromSeconds(*seconds);
}

// A name that is empty once reduced to one line counts as missing, and the preview is tried next.
std::optional<std::string> CodexHistory::title(const nlohmann::json& thread) {
    if (const auto* name = stringMember(thread, "name")) {
        std::string line = SessionSummary::oneLine(*name);
        if (!line.empty()) {
            return line;
        }
    }
    if (const auto* preview = stringMember(thread, "preview")) {
        AgentReference::Split split = AgentReference::split(*preview);
        std::string candidate = SessionSummary::oneLine(split.text);
        // A preview made up of references alone is titled by them, for example "a.cpp, b.cpp".
        if (candidate.empty()) {
            for (std::size_t i = 0; i < split.references.size(); ++i) {
                if (i > 0) {
                    candidate += ", ";
                }
                candidate += split.references[i];
            }
        }
        if (!candidate.empty()) {
            return candidate;
        }
    }
    return std::nullopt;
}

CodexHistory::Page CodexHistory::summaries(const nlohmann::json& result) {
    Page page;
    const auto* data = JSONMembers::member(result, "data");
    if (data != nullptr && data->is_array()) {
        for (const auto& thread : *data) {
            if (!thread.is_object()) {
                continue;
            }
            const auto* id = stringMember(thread, "id");
            if (id == nullptr || id->empty()) {
                continue;
            }
            auto modified = date(JSONMembers::member(thread, "updatedAt"));
            // The creation time steps in when the update time is missing, unreadable or not above
            // 0. A thread with neither is left out, since a summary needs a date.
            if (!modified) {
                modified = date(JSONMembers::member(thread, "createdAt"));
            }
            if (!modified) {
                continue;
            }
            page.summaries.push_back(SessionSummary{*id, title(thread), *modified, Harness::codex});
        }
    }
    // An empty cursor is treated like a missing one, so a caller that pages until `next` is unset
    // stops there.
    if (const auto* next = stringMember(result, "nextCursor"); next != nullptr && !next->empty()) {
        page.next = *next;
    }
    return page;
}

std::vector<AgentMessage> CodexHistory::messages(const nlohmann::json& result) {
    const auto* thread = JSONMembers::member(result, "thread");
    const auto* turns = thread != nullptr ? JSONMembers::member(*thread, "turns") : nullptr;
    if (turns == nullptr) {
        return {};
    }
    return turnMessages(*turns);
}

std::vector<AgentMessage> CodexHistory::turnMessages(const nlohmann::json& turns) {
    std::vector<AgentMessage> out;
    if (!turns.is_array()) {
        return out;
    }
    for (const auto& turn : turns) {
        if (!turn.is_object()) {
            continue;
        }
        const auto* status = stringMember(turn, "status");
        bool interrupted = status != nullptr && *status == "interrupted";
        if (const auto* items = JSONMembers::member(turn, "items"); items != nullptr && items->is_array()) {
            for (const auto& item : *items) {
                if (!item.is_object()) {
                    continue;
                }
                std::vector<AgentMessage> messages;
                if (interrupted && isInterruptedCommand(item)) {
                    // The item is const, so the replacement output goes into a copy. CodexItems
                    // shows the output of a failed command as its error text, which puts
                    // "Interrupted" where the exit code would otherwise appear.
                    nlohmann::json fixed = item;
                    fixed["aggregatedOutput"] = "Interrupted";
                    messages = CodexItems::messages(fixed, std::nullopt);
                } else {
                    messages = CodexItems::messages(item, std::nullopt);
                }
                out.insert(out.end(), std::make_move_iterator(messages.begin()),
                           std::make_move_iterator(messages.end()));
            }
        }
        // Added after the turn's items, and also when it has none. The turn id is needed to build
        // the message id: turn "t1" gives "t1/interrupted".
        if (const auto* id = stringMember(turn, "id"); interrupted && id != nullptr) {
            AgentMessage notice;
            notice.uuid = *id + "/interrupted";
            notice.role = AgentMessage::Role::user;
            notice.blocks = {AgentBlock::text(std::string(AgentMessage::interruption))};
            out.push_back(std::move(notice));
        }
    }
    return out;
}

} // namespace korvanta::agent
