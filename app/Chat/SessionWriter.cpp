/*
 * Queues the changes of a chat's current session and writes them one at a time. `record` drops an
 * unchanged id and queues the rest; `writeNext` hands the front entry to `run`, and its completion
 * starts the next. `Gate` counts the work still running on other threads, which the destructor
 * waits for.
 */
#include "app/Chat/SessionWriter.hpp"

#include <exception>

#include "app/Chat/SessionHub.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::app {

SessionWriter::SessionWriter(QObject* owner, SessionHub* hub, agent::ConversationScope scope,
                             std::function<void(const std::string&)> failed)
    : owner_(owner), hub_(hub), scope_(std::move(scope)), failed_(std::move(failed)) {}

SessionWriter::~SessionWriter() {
    // Running work holds a plain pointer to the hub's store, so this blocks until the count is
    // zero.
    std::unique_lock lock(gate_->mutex);
    gate_->done.wait(lock, [this] { return gate_->running == 0; });
}

agent::ConversationScope::StoredChat SessionWriter::stored(ProjectStore* store, const agent::ConversationScope& scope) {
    if (store == nullptr) {
        return {};
    }
    try {
        return scope.storedChat(*store);
    } catch (const std::exception&) {
        return {};
    }
}

void SessionWriter::record(const std::optional<std::string>& id, agent::Harness harness) {
    if (id ? persistedID_ == id : !persistedID_) {
        return;
    }
    // Set before the write lands, so that asking again for the same id meanwhile queues nothing.
    persistedID_ = id;
    writes_.emplace_back(id, harness);
    writeNext();
}

void SessionWriter::writeNext() {
    if (writing_ || writes_.empty() || hub_ == nullptr) {
        return;
    }
    writing_ = true;
    // Named copies, not a structured binding: lambdas below capture them.
    std::optional<std::string> id = writes_.front().first;
    agent::Harness harness = writes_.front().second;
    writes_.erase(writes_.begin());
    ProjectStore* store = &hub_->store();
    auto write = [scope = scope_, store, id, harness]() -> std::optional<std::string> {
        try {
            scope.persistSession(id, harness, *store);
            return std::nullopt;
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    };
    // The writer lives inside its owner, so the owner's guard covers `this`.
    run(write, [this, id](std::optional<std::string> error) {
        writing_ = false;
        if (error) {
            // A newer `record` may have come in since: if A fails after B was recorded, B stays.
            if (persistedID_ == id) {
                persistedID_.reset();
            }
            failed_(*error);
        }
        writeNext();
    });
}

} // namespace korvanta::app
