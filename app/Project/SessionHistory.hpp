#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "agent/Conversation/ConversationScope.hpp"
#include "agent/Conversation/Harness.hpp"
#include "app/Hosts/CodexThreadCatalog.hpp"
#include "core/Base/Environment.hpp"
#include "core/Base/StateCoding.hpp"

namespace korvanta::app {

class CLILocator;

// The session ids of one chat with one agent, as the project records keep them: the earlier ids
// in the order they were recorded, then the current one when it is not among them.
struct ChatSessionIDs {
    agent::ConversationScope scope;
    agent::Harness harness = agent::Harness::claude;
    std::optional<std::string> current;
    std::vector<std::string> all;
    bool operator==(const ChatSessionIDs&) const = default;
};

// The past chats of the open project folder: every session id the records name, with its title
// and last change, looked up in Claude Code's transcripts of the folder and in the chat hub's
// catalogue of Codex threads. A session that can no longer be found stays listed as gone (no
// date). Writes nothing. One per project window; GUI thread only.
class SessionHistory : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

public:
    struct Entry {
        agent::ConversationScope scope;
        std::string session;
        agent::Harness harness = agent::Harness::claude;
        std::optional<std::string> title;
        // When the session last changed; nothing marks a gone session.
        std::optional<Date> modified;

        // "<set id>/<slug, empty for a set's own chat>/<session>".
        std::string id() const;
        bool gone() const { return !modified.has_value(); }
        bool operator==(const Entry&) const = default;
    };

    // Answers which of the ids the Codex catalogue holds and which it knows to be gone; lists
    // the folder's threads first when `list`. `done` runs on the GUI thread.
    using CodexSource = std::function<void(const std::vector<std::string>& ids, bool list,
                                           std::function<void(CodexThreadCatalog::Answer)> done)>;

    explicit SessionHistory(QObject* parent = nullptr);

    // Live entries, newest change first, then gone ones in the order they were found.
    const std::vector<Entry>& entries() const { return entries_; }
    // True from the first refresh that published.
    bool loaded() const { return loaded_; }
    // Refresh calls so far.
    int generation() const { return generation_; }
    // The GUI thread's share of the last refresh that published: merging the titles, ordering
    // the entries and comparing them with the shown ones (for benchmarks and diagnostics).
    std::chrono::nanoseconds lastPublishTime() const { return lastPublishTime_; }
    // Claude titles found so far, by session id.
    const std::map<std::string, std::string>& titles() const { return titles_; }
    // Claude Code's transcript folder of the working folder, once a refresh with Claude chats has
    // worked it out; kept for the life of the history.
    const std::optional<std::filesystem::path>& folder() const { return folder_; }

    // Rebuilds the entries from the chats. Transcripts are read off the GUI thread; the Codex
    // chats' ids are asked of `codex` afterwards (listing again first when `listCodex`). Only the
    // latest call publishes: a call overtaken by a later one drops its result. `done` runs when
    // the call published or was dropped.
    void refresh(std::vector<ChatSessionIDs> chats, const std::filesystem::path& cwd, CodexSource codex,
                 bool listCodex, std::function<void()> done = {});
    // Whether the entry's session can still be reopened. A Claude entry whose transcript vanished
    // moves to the end as gone (two changes, each signalled).
    bool exists(const Entry& entry);

    // The catalogue's answers (empty once the catalogue is gone).
    static CodexSource catalog(CodexThreadCatalog* threads);
    // A session id is put in a path only when it is made of ASCII letters, digits, "_" and "-",
    // 1 to 128 of them; any other Claude id is a gone session.
    static bool usableID(std::string_view session);

    // The environment Claude Code's configuration folder is read from. Called once, off the GUI
    // thread; by default the located claude's login environment, else this process's.
    std::function<Environment()> claudeEnvironment;
    // Looks for claude with this locator (copies share its lookup) instead of the application's.
    void useLocator(const CLILocator& locator);

signals:
    void entriesChanged();
    void loadedChanged();
    // A refresh ended and published (whether or not the entries changed).
    void refreshed();

private:
    void transcriptFolder(const std::filesystem::path& cwd, std::function<void(std::filesystem::path)> done);
    void publish(int generation, std::vector<Entry> found);

    std::vector<Entry> entries_;
    bool loaded_ = false;
    std::optional<std::filesystem::path> folder_;
    std::map<std::string, std::string> titles_;
    int generation_ = 0;
    std::chrono::nanoseconds lastPublishTime_{0};
    // Callers waiting for the folder while its lookup runs.
    std::vector<std::function<void(std::filesystem::path)>> folderWaiting_;
};

} // namespace korvanta::app
