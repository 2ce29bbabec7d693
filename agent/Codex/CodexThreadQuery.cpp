/*
 * Drives one question to the server as a small state machine: start() sends the handshake, and
 * after that each awaited reply handed to receive() yields the lines to write next, or none once
 * the query is finished. Only one request with an id is outstanding at a time, its id held in
 * waiting_. A list gathers summaries page by page; a read goes through readStep(), where step_
 * tells which request the reply belongs to.
 */
#include "agent/Codex/CodexThreadQuery.hpp"

#include "agent/Codex/CodexHistory.hpp"
#include "agent/Codex/CodexRPC.hpp"

namespace korvanta::agent {

std::string CodexThreadQuery::start() {
    // The handshake takes id 0, where nextID_ starts; receive() knows its reply by that id.
    waiting_ = nextID_;
    ++nextID_;
    return CodexRPC::initialize(*waiting_, version_);
}

std::string CodexThreadQuery::next(const std::optional<std::string>& cursor) {
    waiting_ = nextID_;
    ++nextID_;
    if (const auto* read = std::get_if<Read>(&ask_)) {
        switch (step_) {
        case Step::handshake:
            step_ = Step::thread;
            return CodexRPC::threadRead(*waiting_, read->thread, false);
        case Step::thread:
        case Step::pages:
            step_ = Step::pages;
            return CodexRPC::threadTurnsList(*waiting_, read->thread, pageSize, cursor);
        case Step::whole:
            return CodexRPC::threadRead(*waiting_, read->thread, true);
        }
    }
    return CodexRPC::threadList(*waiting_, std::get<List>(ask_).cwd, pageSize, cursor);
}

// Turns arrive newest first: pages holding t5, t4 and then t3 are handed on as t3, t4, t5.
void CodexThreadQuery::finishTurns() {
    nlohmann::json oldestFirst = nlohmann::json::array();
    for (auto turn = turns_.rbegin(); turn != turns_.rend(); ++turn) {
        oldestFirst.push_back(std::move(*turn));
    }
    turns_.clear();
    messages_ = CodexHistory::turnMessages(oldestFirst);
    finished_ = true;
}

std::vector<std::string> CodexThreadQuery::readStep(const nlohmann::json* result) {
    switch (step_) {
    case Step::handshake:
        break;
    case Step::thread: {
        if (result == nullptr) {
            // A first read without a result counts as a missing thread; failed_ stays false.
            missing_ = true;
            finished_ = true;
            return {};
        }
        auto thread = result->find("thread");
        const bool isObject = thread != result->end() && thread->is_object();
        // An older server may send the turns even when not asked to.
        if (isObject) {
            if (auto turns = thread->find("turns"); turns != thread->end() && turns->is_array() && !turns->empty()) {
                messages_ = CodexHistory::turnMessages(*turns);
                finished_ = true;
                return {};
            }
        }
        // Iterators of different JSON values must not be compared, so isObject is tested before
        // mode is held against thread->end().
        auto mode = isObject ? thread->find("historyMode") : result->end();
        if (isObject && mode != thread->end() && mode->is_string() && mode->get_ref<const std::string&>() == "paginated") {
            return {next(std::nullopt)};
        }
        // Set before next(), which would otherwise go on from the thread step to pages.
        step_ = Step::whole;
        return {next(std::nullopt)};
    }
    case Step::pages: {
        const nlohmann::json* data = nullptr;
        if (result != nullptr) {
            if (auto found = result->find("data"); found != result->end() && found->is_array()) {
                data = &*found;
            }
        }
        if (data == nullptr) {
            // A server that cannot page this history sends it whole.
            turns_.clear();
            step_ = Step::whole;
            return {next(std::nullopt)};
        }
        for (const auto& turn : *data) {
            turns_.push_back(turn);
        }
        ++pages_;
        auto cursor = result->find("nextCursor");
        // An absent, non-string or empty cursor ends the history, and so does the twentieth page:
        // 20 full pages of 100 make 2000 turns.
        if (cursor != result->end() && cursor->is_string() && !cursor->get_ref<const std::string&>().empty() &&
            pages_ < maxTurnPages) {
            return {next(cursor->get<std::string>())};
        }
        finishTurns();
        return {};
    }
    case Step::whole:
        if (result == nullptr) {
            failed_ = true;
        } else {
            messages_ = CodexHistory::messages(*result);
        }
        finished_ = true;
        return {};
    }
    return {};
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
        // The notification has to go out ahead of the first real request, so the order in this
        // list matters.
        return {CodexRPC::initialized(), next(std::nullopt)};
    }
    if (std::holds_alternative<Read>(ask_)) {
        return readStep(result);
    }
    if (result == nullptr) {
        finished_ = true;
        failed_ = true;
        return {};
    }
    CodexHistory::Page page = CodexHistory::summaries(*result);
    for (auto& summary : page.summaries) {
        // The id is copied into seen_ before the summary is moved; a thread repeated on a later
        // page is dropped and keeps its first place.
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
    // Stopped by the page limit: the summaries gathered so far stand, but complete_ stays false
    // because a further page was named.
    finished_ = true;
    return {};
}

} // namespace korvanta::agent
