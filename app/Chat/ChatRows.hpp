#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/Conversation/PermissionRequest.hpp"
#include "agent/Conversation/QuestionRequest.hpp"
#include "app/Chat/PreparedMessage.hpp"
#include "app/Chat/Rows/AgentRow.hpp"

namespace korvanta::app {

// The transcript rows of one chat and the bookkeeping that finds rows again: the row of each
// tool call, of each permission or question card, and of each text block still streaming, the
// text streamed but not yet copied into its row, and the messages already shown. Every change
// is reported to the observer row by row. A plain value without Qt; the chat calls it on one
// thread.
class ChatRows {
public:
    // Hears of every change, as it happens.
    class Observer {
    public:
        virtual ~Observer() = default;
        // A row was added at `index` (always the end).
        virtual void inserted(std::size_t index) = 0;
        // The row at `index` changed in place.
        virtual void changed(std::size_t index) = 0;
        // All rows were replaced.
        virtual void reset() = 0;
        // The row at `index` is about to go (it is still there), and it went: the rows after it
        // moved up by one.
        virtual void removing(std::size_t /*index*/) {}
        virtual void removed(std::size_t /*index*/) {}
    };

    void setObserver(Observer* observer) { observer_ = observer; }

    const std::vector<AgentRow>& rows() const { return rows_; }
    bool empty() const { return rows_.empty(); }
    std::size_t size() const { return rows_.size(); }

    // Adds a row at the end with the next id ("r0", "r1", …); returns its index.
    std::size_t append(AgentRow::Kind kind);
    // Replaces the kind of the row at `index` (its id stays).
    void replace(std::size_t index, AgentRow::Kind kind);
    // Takes the row at `index` out; the rows after it move up and what finds them follows. A row
    // a tool call, a card or a streaming block was found by is forgotten with it.
    void remove(std::size_t index);
    // Replaces every row (ids continue after the last one given) and forgets all bookkeeping.
    void assign(std::vector<AgentRow> rows);
    // Forgets every row and all bookkeeping; ids start again at "r0".
    void clear();

    // Streaming. A text block of the running message gets a streaming row; deltas for it
    // collect until `flush` copies them in. A delta for a block without a live row is dropped;
    // `addDelta` says whether it was kept.
    void startText(std::int64_t block);
    bool addDelta(std::int64_t block, const std::string& text);
    // Copies the collected text into the live rows; false when nothing was collected.
    bool flush();
    // A new message begins: its blocks are numbered afresh.
    void forgetLiveBlocks() { liveText_.clear(); }

    // A tool call whose block starts: its row, added once per tool id.
    void startTool(const std::string& id, const std::string& name);

    // Cards. A request's card row is added and the request counts as open until it is
    // answered or withdrawn.
    void addRequest(const std::string& requestID, AgentRow::Kind card);
    const std::set<std::string>& openRequests() const { return openRequests_; }
    // Records the user's answer on an open permission card; the request when it was recorded.
    std::optional<agent::PermissionRequest> answer(const std::string& requestID, PermissionCard::Answer answer);
    std::optional<agent::QuestionRequest> answer(const std::string& requestID, const QuestionCard::Answer& answer);
    // The agent no longer waits for the request: its card, when still unanswered, is marked
    // withdrawn. True when a card changed.
    bool withdraw(const std::string& requestID);

    // The turn ends: streaming rows stop streaming, running tools end (failed when the turn
    // was interrupted) and every open card is withdrawn. Collected text is copied in first.
    void endTurn(bool interrupted);
    // A history read leaves no tool running; true when a row changed.
    bool settleTools();

    // Whether the last row leaves the turn to the agent (nothing on screen moves): true with no
    // rows, after an answered card, a finished text or any other row; false while a card waits
    // for its answer or a text streams.
    bool leftToAgent() const;

    // Folds a message into the rows. A `live` message (the running turn's) completes the text
    // rows that streamed and never adds a user row; a history message adds its rows. An error
    // the agent wrote as a message becomes a notice.
    void absorb(const PreparedMessage& message, bool live);
    bool known(const std::string& uuid) const { return knownUUIDs_.contains(uuid); }
    void markKnown(const std::string& uuid) { knownUUIDs_.insert(uuid); }
    const std::set<std::string>& knownUUIDs() const { return knownUUIDs_; }

private:
    void forget();
    void changed(std::size_t index);
    template <class T>
    T* rowAs(const std::map<std::string, std::size_t>& rows, const std::string& key);

    std::vector<AgentRow> rows_;
    int nextRowID_ = 0;
    std::map<std::string, std::size_t> toolRows_;
    std::map<std::string, std::size_t> requestRows_;
    std::set<std::string> openRequests_;
    std::map<std::int64_t, std::size_t> liveText_;
    std::map<std::size_t, std::string> pendingText_;
    std::set<std::string> knownUUIDs_;
    Observer* observer_ = nullptr;
};

} // namespace korvanta::app
