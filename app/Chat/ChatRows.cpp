/*
 * Turns streamed blocks, tool calls, request cards and finished messages into one vector of rows,
 * with side tables that map ids and block numbers to row indexes. Streamed text passes through
 * startText, addDelta and flush, until absorb swaps in the finished text or endTurn stops the
 * stream. The tables hold plain indexes, so taking a row out means shifting them, as remove does,
 * while assign drops them altogether. The observer is called from inside these methods, once the
 * row itself has changed; removing is the exception and comes before.
 */
#include "app/Chat/ChatRows.hpp"

namespace korvanta::app {

// Ids are not reused after a removal: with r0, r1 and r2 added and r1 removed, the next row is r3
// at index 2. The observer hears of the row before the caller can store the returned index, so
// during `inserted` the tables do not find it yet.
std::size_t ChatRows::append(AgentRow::Kind kind) {
    rows_.emplace_back("r" + std::to_string(nextRowID_), std::move(kind));
    ++nextRowID_;
    const std::size_t index = rows_.size() - 1;
    if (observer_ != nullptr) {
        observer_->inserted(index);
    }
    return index;
}

// Leaves the lookup tables alone: a row that stops being a tool call stays listed under its tool
// id, but rowAs then gives null for it.
void ChatRows::replace(std::size_t index, AgentRow::Kind kind) {
    if (index >= rows_.size()) {
        return;
    }
    rows_[index].kind = std::move(kind);
    changed(index);
}

void ChatRows::remove(std::size_t index) {
    if (index >= rows_.size()) {
        return;
    }
    if (observer_ != nullptr) {
        observer_->removing(index);
    }
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    // Entries for the row go; those after it move up with their rows.
    auto follow = [index](auto& table) {
        // Taking out row 2 drops an entry for 2, turns 4 into 3 and leaves 1 as it is.
        for (auto entry = table.begin(); entry != table.end();) {
            if (entry->second == index) {
                entry = table.erase(entry);
                continue;
            }
            if (entry->second > index) {
                --entry->second;
            }
            ++entry;
        }
    };
    follow(toolRows_);
    follow(liveText_);
    // Not done through `follow`, since a request whose card goes must also stop counting as open.
    for (auto entry = requestRows_.begin(); entry != requestRows_.end();) {
        if (entry->second == index) {
            openRequests_.erase(entry->first);
            entry = requestRows_.erase(entry);
            continue;
        }
        if (entry->second > index) {
            --entry->second;
        }
        ++entry;
    }
    // The row index is the key here and cannot be edited in place, so the map is rebuilt: when row
    // 1 goes, its text is dropped and text for row 3 moves to 2. Keys cannot collide, as the one
    // place a shifted key could newly take is the one just freed.
    std::map<std::size_t, std::string> pending;
    for (auto& [row, text] : pendingText_) {
        if (row != index) {
            pending.emplace(row > index ? row - 1 : row, std::move(text));
        }
    }
    pendingText_ = std::move(pending);
    if (observer_ != nullptr) {
        observer_->removed(index);
    }
}

void ChatRows::assign(std::vector<AgentRow> rows) {
    // Old indexes would point at unrelated rows in the new vector. The known message uuids go too,
    // so a caller that still needs them has to mark them again.
    forget();
    rows_ = std::move(rows);
    // Three rows make the next id r3, so the given rows should carry r0 to r2; otherwise an id
    // could appear twice.
    nextRowID_ = static_cast<int>(rows_.size());
    if (observer_ != nullptr) {
        observer_->reset();
    }
}

void ChatRows::clear() { assign({}); }

void ChatRows::forget() {
    toolRows_.clear();
    requestRows_.clear();
    openRequests_.clear();
    liveText_.clear();
    pendingText_.clear();
    knownUUIDs_.clear();
}

void ChatRows::changed(std::size_t index) {
    if (observer_ != nullptr) {
        observer_->changed(index);
    }
}

// Null stands for an unknown key, an index past the end or a row of another kind. The pointer
// leads into rows_, so it must not be kept across an append or a removal.
template <class T>
T* ChatRows::rowAs(const std::map<std::string, std::size_t>& rows, const std::string& key) {
    auto found = rows.find(key);
    if (found == rows.end() || found->second >= rows_.size()) {
        return nullptr;
    }
    return rows_[found->second].kind.as<T>();
}

void ChatRows::startText(std::int64_t block) { liveText_[block] = append(AgentRow::Kind::text("", true)); }

bool ChatRows::addDelta(std::int64_t block, const std::string& text) {
    auto live = liveText_.find(block);
    if (live == liveText_.end()) {
        return false;
    }
    // Keyed by row rather than block, so collected text still reaches its row after
    // forgetLiveBlocks has cleared the block numbers.
    pendingText_[live->second] += text;
    return true;
}

bool ChatRows::flush() {
    if (pendingText_.empty()) {
        return false;
    }
    auto pending = std::move(pendingText_);
    pendingText_.clear();
    for (const auto& [row, text] : pending) {
        if (row < rows_.size()) {
            // Text for a row that no longer streams is thrown away: absorb has put the complete
            // text there, and adding to it would repeat its end.
            if (auto* live = rows_[row].kind.as<AgentRow::Kind::Text>(); live != nullptr && live->streaming) {
                // A text past the shown length stops growing here; the finished message says how
                // large it was.
                if (live->text.size() < PreparedMessage::shownLimit) {
                    // The size is checked before the append, so a row just under the limit still
                    // takes the whole chunk and may end past it.
                    live->text += text;
                    changed(row);
                }
            }
        }
    }
    return true;
}

void ChatRows::startTool(const std::string& id, const std::string& name) {
    if (!toolRows_.contains(id)) {
        // Summary and input stay empty until absorb meets the tool use with the same id and fills
        // them in.
        toolRows_[id] = append(AgentRow::Kind::tool(ToolCall{name, "", ""}));
    }
}

void ChatRows::addRequest(const std::string& requestID, AgentRow::Kind card) {
    requestRows_[requestID] = append(std::move(card));
    openRequests_.insert(requestID);
}

std::optional<agent::PermissionRequest> ChatRows::answer(const std::string& requestID,
                                                         PermissionCard::Answer answer) {
    // An unknown id, another kind of card and an answered card all end in nullopt, so a request is
    // handed back for one answer at most.
    auto* card = rowAs<PermissionCard>(requestRows_, requestID);
    if (card == nullptr || card->answer) {
        return std::nullopt;
    }
    card->answer = answer;
    openRequests_.erase(requestID);
    changed(requestRows_[requestID]);
    return card->request;
}

std::optional<agent::QuestionRequest> ChatRows::answer(const std::string& requestID,
                                                       const QuestionCard::Answer& answer) {
    auto* card = rowAs<QuestionCard>(requestRows_, requestID);
    if (card == nullptr || card->answer) {
        return std::nullopt;
    }
    card->answer = answer;
    openRequests_.erase(requestID);
    changed(requestRows_[requestID]);
    return card->request;
}

bool ChatRows::withdraw(const std::string& requestID) {
    auto found = requestRows_.find(requestID);
    if (found == requestRows_.end()) {
        return false;
    }
    // Done before the card is looked at, so the id stops counting as open even when the card was
    // already answered and the result is false.
    openRequests_.erase(requestID);
    if (found->second >= rows_.size()) {
        return false;
    }
    auto& kind = rows_[found->second].kind;
    if (auto* card = kind.as<PermissionCard>(); card != nullptr && !card->answer) {
        card->answer = PermissionCard::Answer::withdrawn;
    } else if (auto* question = kind.as<QuestionCard>(); question != nullptr && !question->answer) {
        question->answer = QuestionCard::Answer::withdrawn();
    } else {
        return false;
    }
    changed(found->second);
    return true;
}

void ChatRows::endTurn(bool interrupted) {
    // Has to come first: flush writes into streaming rows alone, and the loop below ends the
    // streaming, so text still collected would be lost.
    flush();
    for (const auto& [block, row] : liveText_) {
        if (row < rows_.size()) {
            if (auto* text = rows_[row].kind.as<AgentRow::Kind::Text>(); text != nullptr && text->streaming) {
                text->streaming = false;
                changed(row);
            }
        }
    }
    liveText_.clear();
    // The table is kept, so a result absorbed later can still overwrite the state set here.
    for (const auto& [id, row] : toolRows_) {
        if (row < rows_.size()) {
            if (auto* call = rows_[row].kind.as<ToolCall>(); call != nullptr && call->state == ToolCall::State::running) {
                call->state = interrupted ? ToolCall::State::failed : ToolCall::State::done;
                changed(row);
            }
        }
    }
    std::vector<std::string> ids;
    for (const auto& [id, row] : requestRows_) {
        ids.push_back(id);
    }
    for (const auto& id : ids) {
        withdraw(id);
    }
}

bool ChatRows::settleTools() {
    bool any = false;
    for (const auto& [id, row] : toolRows_) {
        if (row < rows_.size()) {
            if (auto* call = rows_[row].kind.as<ToolCall>(); call != nullptr && call->state == ToolCall::State::running) {
                call->state = ToolCall::State::done;
                changed(row);
                any = true;
            }
        }
    }
    return any;
}

void ChatRows::absorb(const PreparedMessage& message, bool live) {
    // Recorded ahead of the early returns, so messages that add no row count as known too. Nothing
    // here asks `known`; a caller that absorbs a history message twice gets its text twice.
    knownUUIDs_.insert(message.uuid);
    if (message.sidechain) {
        return;
    }
    if (message.error) {
        if (!message.error->empty()) {
            append(AgentRow::Kind::notice(*message.error, message.errorDetail));
        }
        return;
    }
    if (!message.prompt) {
        for (const auto& block : message.blocks) {
            if (const auto* text = block.as<PreparedMessage::Block::Text>()) {
                bool closed = false;
                if (live) {
                    // The map is ordered by block number, so finished texts take over streaming
                    // rows from the lowest block up: with blocks 0 and 2 live, the first text
                    // closes 0 and the next closes 2.
                    for (auto it = liveText_.begin(); it != liveText_.end(); ++it) {
                        if (it->second >= rows_.size()) {
                            continue;
                        }
                        auto* row = rows_[it->second].kind.as<AgentRow::Kind::Text>();
                        if (row != nullptr && row->streaming) {
                            const std::size_t index = it->second;
                            rows_[index].kind = AgentRow::Kind::text(text->text, false);
                            liveText_.erase(it);
                            changed(index);
                            closed = true;
                            break;
                        }
                    }
                }
                // A blank text still closes a streaming row, but gets no new row of its own.
                if (!closed && !text->blank) {
                    append(AgentRow::Kind::text(text->text, false));
                }
            } else if (const auto* use = block.as<PreparedMessage::Block::ToolUse>()) {
                if (auto* call = rowAs<ToolCall>(toolRows_, use->id)) {
                    call->summary = use->summary;
                    call->input = use->detail;
                    changed(toolRows_[use->id]);
                } else {
                    toolRows_[use->id] = append(AgentRow::Kind::tool(ToolCall{use->name, use->summary, use->detail}));
                }
            } else if (const auto* result = block.as<PreparedMessage::Block::ToolResult>()) {
                // A result whose call has no row is dropped.
                if (auto* call = rowAs<ToolCall>(toolRows_, result->id)) {
                    call->result = result->result;
                    call->state = result->failed ? ToolCall::State::failed : ToolCall::State::done;
                    changed(toolRows_[result->id]);
                }
            }
        }
        return;
    }
    // This also keeps a live interruption from adding its "Stopped" notice.
    if (live) {
        return;
    }
    if (const auto* shown = message.prompt->as<PreparedMessage::Prompt::Shown>()) {
        append(message.answered ? AgentRow::Kind::answeredUser(shown->text)
                                : AgentRow::Kind::user(shown->text, shown->references));
    } else if (message.prompt->as<PreparedMessage::Prompt::Interruption>() != nullptr) {
        append(AgentRow::Kind::notice("Stopped"));
    }
}

bool ChatRows::leftToAgent() const {
    if (rows_.empty()) {
        return true;
    }
    const auto& last = rows_.back().kind;
    if (const auto* card = last.as<PermissionCard>()) {
        return card->answer.has_value();
    }
    if (const auto* card = last.as<QuestionCard>()) {
        return card->answer.has_value();
    }
    if (const auto* text = last.as<AgentRow::Kind::Text>()) {
        return !text->streaming;
    }
    // A tool call that is still running ends up here too.
    return true;
}

} // namespace korvanta::app
