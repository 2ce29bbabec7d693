/*
 * Turns the agent's errors, retries and warnings into chat rows and keeps one failure from showing
 * twice. Remembered rows are found again by id, and a row that is gone by then is skipped. When a
 * turn ends with a result, finish compares its error with the last notice, the warnings and the
 * held message, and takes out what the footer will say. That comparison needs both sides to pass
 * through the same plain, reduce and trim steps.
 */
#include "app/Chat/TurnNotices.hpp"

#include <algorithm>
#include <utility>

#include "agent/Conversation/AgentBlock.hpp"
#include "agent/Conversation/OutsideText.hpp"
#include "core/Base/ErrorPage.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta::app {

namespace {

// The message's text blocks, joined by line feeds, made plain and trimmed.
std::string textOf(const agent::AgentMessage& message) {
    // The line feed goes in only once there is text before it: blocks "a" and "b" give "a", a line
    // feed, "b", while an empty first block adds no blank line.
    std::string out;
    for (const auto& block : message.blocks) {
        if (const auto* text = block.as<agent::AgentBlock::Text>()) {
            if (!out.empty()) {
                out += '\n';
            }
            out += text->text;
        }
    }
    return TextRules::trimmed(ErrorPage::reduced(agent::OutsideText::plain(out)));
}

// The error text the footer shows for a result, before clipping; nothing when it shows none.
std::optional<std::string> errorOf(const agent::TurnResult& result) {
    // A text that is blank after the clean-up counts as no error too, so finish never compares
    // rows with an empty string.
    if (!result.isError || result.wasInterrupted() || !result.text) {
        return std::nullopt;
    }
    std::string text = TextRules::trimmed(ErrorPage::reduced(agent::OutsideText::plain(*result.text)));
    return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}

} // namespace

AgentRow::Kind TurnNotices::notice(const std::string& text, const std::optional<std::string>& detail) {
    // The row keeps its outer whitespace; report and finish trim their own copies to compare.
    return AgentRow::Kind::notice(
        ErrorPage::reduced(agent::OutsideText::plain(text)),
        detail ? std::optional<std::string>(ErrorPage::reduced(agent::OutsideText::plain(*detail))) : std::nullopt);
}

std::optional<std::size_t> TurnNotices::find(const ChatRows& rows, const std::string& id) {
    const auto& all = rows.rows();
    // Searches from the newest row back. Counting down from size and reading index - 1 keeps the
    // unsigned index from wrapping below zero, also with no rows.
    for (std::size_t index = all.size(); index > 0; --index) {
        if (all[index - 1].id() == id) {
            return index - 1;
        }
    }
    return std::nullopt;
}

void TurnNotices::report(ChatRows& rows, const std::string& text, const std::optional<std::string>& detail,
                         bool retrying) {
    AgentRow::Kind kind = notice(text, detail);
    if (!retrying) {
        const auto* shown = kind.as<AgentRow::Kind::Notice>();
        // The trimmed copies are taken before the append, because shown points into kind, which is
        // moved from there.
        std::string plain = TextRules::trimmed(shown->text);
        lastDetail_ = shown->detail ? std::optional<std::string>(TextRules::trimmed(*shown->detail)) : std::nullopt;
        lastNotice_.emplace(rows.rows()[rows.append(std::move(kind))].id(), std::move(plain));
        return;
    }
    if (retryRow_) {
        // retryRow_ is left as it is after the replace, which counts on the row keeping its id. If
        // the row is gone, a new one is appended and remembered below.
        if (auto index = find(rows, *retryRow_)) {
            rows.replace(*index, std::move(kind));
            return;
        }
    }
    retryRow_ = rows.rows()[rows.append(std::move(kind))].id();
}

void TurnNotices::warn(ChatRows& rows, const std::string& text, const std::optional<std::string>& detail) {
    AgentRow::Kind kind = notice(text, detail);
    // Text and detail are both part of the comparison, so the same text with another detail gets
    // its own row.
    if (std::find(warned_.begin(), warned_.end(), kind) != warned_.end()) {
        return;
    }
    // Stores a copy first, since the next line moves kind into the rows.
    warned_.push_back(kind);
    warningRows_.push_back(rows.rows()[rows.append(std::move(kind))].id());
}

std::vector<std::string> TurnNotices::warnings(const ChatRows& rows) const {
    std::vector<std::string> out;
    for (const auto& id : warningRows_) {
        if (auto index = find(rows, id)) {
            if (const auto* shown = rows.rows()[*index].kind.as<AgentRow::Kind::Notice>()) {
                out.push_back(shown->text);
            }
        }
    }
    return out;
}

void TurnNotices::dropRetry(ChatRows& rows) {
    if (!retryRow_) {
        return;
    }
    if (auto index = find(rows, *retryRow_)) {
        rows.remove(*index);
    }
    retryRow_.reset();
}

void TurnNotices::output(ChatRows& rows) { dropRetry(rows); }

std::optional<agent::AgentMessage> TurnNotices::hold(agent::AgentMessage message) {
    return std::exchange(held_, std::move(message));
}

std::optional<agent::AgentMessage> TurnNotices::release() { return std::exchange(held_, std::nullopt); }

std::optional<agent::AgentMessage> TurnNotices::finish(ChatRows& rows, const agent::TurnResult& result) {
    dropRetry(rows);
    auto held = release();
    // Taken out even when the result has no error, so that the next turn's result is not compared
    // with this turn's notice.
    auto last = std::exchange(lastNotice_, std::nullopt);
    auto lastDetail = std::exchange(lastDetail_, std::nullopt);
    auto error = errorOf(result);
    if (!error) {
        return held;
    }
    // A notice that gave the same error as its text or as its reason ("Codex could not start"
    // with why) leaves it to the footer.
    if (last && (last->second == *error || lastDetail == *error)) {
        if (auto index = find(rows, last->first)) {
            rows.remove(*index);
        }
    }
    // So does a warning that said what the error says ("Invalid configuration; using defaults."
    // with the provider it did not find).
    for (auto id = warningRows_.begin(); id != warningRows_.end();) {
        // A warning whose row is gone leaves words empty, so its id is merely passed over.
        const auto index = find(rows, *id);
        const auto* shown = index ? rows.rows()[*index].kind.as<AgentRow::Kind::Notice>() : nullptr;
        const std::string words = shown == nullptr ? std::string()
                                  : shown->detail && !TextRules::trimmed(*shown->detail).empty()
                                      ? TextRules::trimmed(*shown->detail)
                                      : TextRules::trimmed(shown->text);
        // Containment, not equality: an error "Start failed: no provider x" takes out a warning
        // with the detail "no provider x". The entry in warned_ stays, so the same warning does
        // not come back later in the conversation.
        if (!words.empty() && error->find(words) != std::string::npos) {
            rows.remove(*index);
            id = warningRows_.erase(id);
        } else {
            ++id;
        }
    }
    if (held && textOf(*held) == *error) {
        return std::nullopt;
    }
    return held;
}

// With no result there is no error to compare, so the last notice and the warnings keep their
// rows.
std::optional<agent::AgentMessage> TurnNotices::end(ChatRows& rows) {
    dropRetry(rows);
    lastNotice_.reset();
    lastDetail_.reset();
    return release();
}

// Touches no rows. Emptying warned_ lets a warning shown before appear again in the new
// conversation.
void TurnNotices::clear() {
    retryRow_.reset();
    warningRows_.clear();
    warned_.clear();
    lastNotice_.reset();
    held_.reset();
}

} // namespace korvanta::app
