#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "agent/Claude/TranscriptReader.hpp"
#include "app/Chat/PreparedMessage.hpp"
#include "app/Hosts/CLIInstall.hpp"
#include "app/Hosts/TranscriptWatcher.hpp"

namespace korvanta::app {

class AgentSession;

// Follows a Claude chat's transcript file: finds the project's transcript folder, watches it
// while the chat is on screen, and reads what was appended since the last read off the GUI
// thread, one read at a time, handing the messages to the chat. Lives inside its chat.
class TranscriptFollower {
public:
    explicit TranscriptFollower(AgentSession& chat);
    ~TranscriptFollower();

    TranscriptFollower(const TranscriptFollower&) = delete;
    TranscriptFollower& operator=(const TranscriptFollower&) = delete;

    const std::optional<std::filesystem::path>& folder() const { return folder_; }
    bool watching() const { return watcher_ != nullptr; }
    bool reading() const { return reading_; }
    // The reads started so far.
    int reads() const { return reads_; }
    const agent::TranscriptReader& reader() const { return reader_; }
    // A change arrived while a turn ran; the transcript is read when the turn ends.
    bool dirty() const { return dirty_; }
    // Clears the dirty mark; true when it was set.
    bool takeDirty() { return std::exchange(dirty_, false); }
    void markDirty() { dirty_ = true; }

    // Finds the project's transcript folder in the install's configuration (making it when
    // missing), starts the watcher and reads the transcript.
    void watch(const CLIInstall& install);
    // Watches the folder while the chat is on screen (nothing without a folder, when a watcher
    // runs already, or while off screen).
    void start();
    void stop();
    // The watcher's report of changed file names in the folder.
    void changed(const std::set<std::string>& names);
    // Reads the current transcript now, or once the running read ends; with no transcript the
    // chat's history is complete.
    void read();
    // The transcript file of the chat's Claude session (nothing for another agent or without a
    // session): in the followed folder, or before that has been looked up (a chat driven without
    // activation) in the folder of the install's configuration (the application's environment
    // without an install).
    std::optional<std::filesystem::path> file() const;
    // Folds a batch of history messages into the chat's rows: messages already shown are
    // skipped; a prompt the chat sent (and showed) is matched with its pending entry, which goes
    // with every older one; a prompt typed elsewhere marks the chat's process stale; the first
    // history leaves no tool running.
    void ingest(const std::vector<PreparedMessage>& messages);
    // The chat follows another session: the next read starts at its beginning.
    void restart() { reader_ = agent::TranscriptReader(); }
    // The chat's conversation starts again.
    void forget();

private:
    AgentSession& chat_;
    std::optional<std::filesystem::path> folder_;
    std::unique_ptr<TranscriptWatcher> watcher_;
    agent::TranscriptReader reader_;
    bool reading_ = false;
    int reads_ = 0;
    bool readAgain_ = false;
    bool dirty_ = false;
};

} // namespace korvanta::app
