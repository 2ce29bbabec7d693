#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include "agent/Conversation/SessionSummary.hpp"

namespace korvanta::app {

class CLILocator;

// The Codex threads of one project folder, from the last listing that succeeded. Answers which
// of a list of thread ids exist and which are known to be gone, listing again only when an id is
// new to it, when asked to, or after a turn on a thread it did not hold. At most one listing
// runs at a time; requests made meanwhile share it. GUI thread only.
class CodexThreadCatalog : public QObject {
    Q_OBJECT

public:
    struct Options {
        // Where the Codex program is looked for.
        CLILocator* locator = nullptr;
        // Nothing is ever listed and every answer is empty (the canned mock chat).
        bool disabled = false;
        // Seconds a listing may take.
        double timeout = 20;
    };

    struct Answer {
        // The asked ids the catalogue holds.
        std::map<std::string, agent::SessionSummary> found;
        // The asked ids the catalogue can tell no longer exist.
        std::set<std::string> gone;
        bool operator==(const Answer&) const = default;
    };

    CodexThreadCatalog(std::filesystem::path cwd, Options options, QObject* parent = nullptr);

    const std::filesystem::path& cwd() const { return cwd_; }
    const std::map<std::string, agent::SessionSummary>& threads() const { return threads_; }
    const std::set<std::string>& asked() const { return asked_; }
    bool complete() const { return complete_; }
    bool listed() const { return listed_; }
    bool due() const { return due_; }
    bool unseenTurn() const { return unseenTurn_; }
    // True while a listing runs.
    bool listing() const { return listing_; }
    // The listings started so far.
    int listings() const { return listings_; }

    // The summaries of the threads; lists first when needed (or when `refresh`), sharing a
    // listing that runs already. `done` is called on the GUI thread, at once when no listing is
    // needed; never when the catalogue goes first.
    void summaries(const std::vector<std::string>& ids, bool refresh, std::function<void(Answer)> done);
    // A turn ended on the thread: a held thread becomes the newest, another one makes the next
    // request list again.
    void touch(const std::string& id);
    // Seconds the listings started from now on may take.
    void setTimeout(double seconds) { options_.timeout = seconds; }

private:
    void list();
    void applyListing(std::optional<std::pair<std::vector<agent::SessionSummary>, bool>> result);
    Answer answer(const std::vector<std::string>& ids);

    std::filesystem::path cwd_;
    Options options_;
    std::map<std::string, agent::SessionSummary> threads_;
    std::set<std::string> asked_;
    bool complete_ = false;
    bool listed_ = false;
    bool due_ = true;
    bool unseenTurn_ = false;
    bool listing_ = false;
    int listings_ = 0;
    std::vector<std::function<void()>> waiting_;
};

} // namespace korvanta::app
