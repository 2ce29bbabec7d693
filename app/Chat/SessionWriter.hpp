#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>

#include "agent/Conversation/ConversationScope.hpp"
#include "agent/Conversation/Harness.hpp"
#include "app/Hosts/AgentIO.hpp"

namespace korvanta {
class ProjectStore;
}

namespace korvanta::app {

class SessionHub;

// Records which session is a chat's current one in the project store, one write at a time in
// the order they were asked for, and runs the chat's other store work off the GUI thread. The
// store belongs to the hub: the writer waits for its work still running when it goes. Lives
// inside its chat on the GUI thread.
class SessionWriter {
public:
    // `failed` hears the message of a write that did not land.
    SessionWriter(QObject* owner, SessionHub* hub, agent::ConversationScope scope,
                  std::function<void(const std::string& message)> failed);
    ~SessionWriter();

    SessionWriter(const SessionWriter&) = delete;
    SessionWriter& operator=(const SessionWriter&) = delete;

    // The session last recorded (or read) as the current one of the chat's agent.
    const std::optional<std::string>& persistedID() const { return persistedID_; }
    void setPersistedID(std::optional<std::string> id) { persistedID_ = std::move(id); }

    // Records the session as the scope's current one of `harness` (nothing: removes it); a
    // session already recorded is not written again. A failed write forgets the recorded id.
    void record(const std::optional<std::string>& id, agent::Harness harness);
    // Writes are waiting or running.
    bool writing() const { return writing_ || !writes_.empty(); }

    // The scope's stored chat (its agent, current sessions and history); empty when `store` is
    // nothing (the project is closed) or the record cannot be read. Blocks; never throws.
    static agent::ConversationScope::StoredChat stored(ProjectStore* store, const agent::ConversationScope& scope);

    // Runs `work` off the GUI thread and hands its result to `done` on the owner's thread.
    template <typename Work, typename Done>
    void run(Work work, Done done) {
        {
            std::lock_guard lock(gate_->mutex);
            ++gate_->running;
        }
        auto gated = [gate = gate_, work = std::move(work)]() mutable {
            auto result = work();
            std::lock_guard lock(gate->mutex);
            --gate->running;
            gate->done.notify_all();
            return result;
        };
        AgentIO::run(owner_, std::move(gated), std::move(done));
    }

private:
    void writeNext();

    struct Gate {
        std::mutex mutex;
        std::condition_variable done;
        int running = 0;
    };

    QObject* owner_;
    SessionHub* hub_;
    agent::ConversationScope scope_;
    std::function<void(const std::string&)> failed_;
    std::optional<std::string> persistedID_;
    std::vector<std::pair<std::optional<std::string>, agent::Harness>> writes_;
    bool writing_ = false;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

} // namespace korvanta::app
