/*
 * Builds the list of past chats through a chain of callbacks: refresh splits the chats by agent,
 * transcriptFolder works out where the transcripts are, readTranscripts reads them through
 * AgentIO, the Codex source is asked next, and publish orders and stores the result. A number
 * taken at the start of each refresh decides whether its result may still be published. The folder
 * and the Claude titles are kept between refreshes, so later ones have less to work out. Outside
 * that chain, exists checks a single entry again and may edit the published list in place.
 */
#include "app/Project/SessionHistory.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <system_error>

#include <QPointer>

#include "agent/Claude/ClaudeTranscript.hpp"
#include "agent/Conversation/SessionSummary.hpp"
#include "app/Hosts/AgentIO.hpp"
#include "app/Hosts/CLILocator.hpp"

namespace korvanta::app {

namespace {

using Entry = SessionHistory::Entry;

// Reads the Claude chats' transcripts: one stat per id, and the transcript's head only for an
// id whose title is not known yet. A read that fails counts as a transcript not found.
std::vector<Entry> readTranscripts(const std::vector<ChatSessionIDs>& chats, const std::filesystem::path& folder,
                                   const std::map<std::string, std::string>& titles) {
    std::vector<Entry> found;
    for (const auto& chat : chats) {
        for (const auto& id : chat.all) {
            std::optional<agent::SessionSummary> summary;
            // An unusable id skips the read, so no path is made from it, and then counts as not
            // found.
            if (SessionHistory::usableID(id)) {
                try {
                    auto known = titles.find(id);
                    summary = agent::SessionSummary::read(
                        id, folder, known != titles.end() ? std::optional<std::string>(known->second) : std::nullopt);
                } catch (const std::exception&) {
                    summary.reset();
                }
            }
            if (summary) {
                found.push_back({chat.scope, id, agent::Harness::claude, summary->title, summary->modified});
            } else if (chat.current != id) {
                // Only an earlier id is listed as gone; the chat's current id is left out while it
                // has no transcript. With ids a and b, b current and neither found, only a is
                // listed.
                found.push_back({chat.scope, id, agent::Harness::claude, std::nullopt, std::nullopt});
            }
        }
    }
    return found;
}

} // namespace

std::string SessionHistory::Entry::id() const {
    return scope.setID() + "/" + scope.slug().value_or(std::string()) + "/" + session;
}

SessionHistory::SessionHistory(QObject* parent) : QObject(parent) {}

bool SessionHistory::usableID(std::string_view session) {
    if (session.empty() || session.size() > 128) {
        return false;
    }
    // Plain range tests keep the rule independent of the locale: "ab-1" passes, while "a/b", "a.b"
    // and any byte outside ASCII fail.
    return std::all_of(session.begin(), session.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

void SessionHistory::useLocator(const CLILocator& locator) {
    // The locator is captured by value because the function runs later, when the caller's
    // reference may no longer be valid.
    claudeEnvironment = [locator] {
        if (auto install = locator.resolve(agent::Harness::claude, false)) {
            return install->environment;
        }
        return currentEnvironment();
    };
}

SessionHistory::CodexSource SessionHistory::catalog(CodexThreadCatalog* threads) {
    QPointer<CodexThreadCatalog> guard(threads);
    return [guard](const std::vector<std::string>& ids, bool list, std::function<void(CodexThreadCatalog::Answer)> done) {
        // Answers even without a catalogue, since refresh publishes the Claude entries only from
        // this callback.
        if (!guard) {
            done({});
            return;
        }
        guard->summaries(ids, list, std::move(done));
    };
}

void SessionHistory::refresh(std::vector<ChatSessionIDs> chats, const std::filesystem::path& cwd, CodexSource codex,
                             bool listCodex, std::function<void()> done) {
    // Taken before any work starts, so a later refresh makes this number stale at once.
    const int generation = ++generation_;
    std::vector<ChatSessionIDs> claude;
    std::vector<ChatSessionIDs> codexChats;
    for (auto& chat : chats) {
        (chat.harness == agent::Harness::claude ? claude : codexChats).push_back(std::move(chat));
    }
    QPointer<SessionHistory> self(this);
    // Shared because two paths end here: the early return without Codex and the callback with the
    // catalogue's answer.
    auto finish = std::make_shared<std::function<void(std::vector<Entry>)>>(
        [self, generation, done](std::vector<Entry> found) {
            if (self) {
                self->publish(generation, std::move(found));
            }
            // Also runs when publish dropped an overtaken result, so a caller must not take it as
            // a sign that the entries are new.
            if (done) {
                done();
            }
        });
    auto codexStep = [self, codexChats = std::move(codexChats), codex = std::move(codex), listCodex,
                      finish](std::vector<Entry> found) mutable {
        // Without Codex chats or a source, the transcripts' entries are the whole result, and
        // listCodex has no effect.
        if (!self || codexChats.empty() || !codex) {
            (*finish)(std::move(found));
            return;
        }
        std::vector<std::string> ids;
        for (const auto& chat : codexChats) {
            ids.insert(ids.end(), chat.all.begin(), chat.all.end());
        }
        codex(ids, listCodex,
              [codexChats, finish, found = std::move(found)](CodexThreadCatalog::Answer answer) mutable {
                  for (const auto& chat : codexChats) {
                      for (const auto& id : chat.all) {
                          // An id that is neither found nor known to be gone adds no entry,
                          // because a missing answer does not prove that the thread is gone. A
                          // current id known to be gone is left out, as for Claude.
                          if (auto hit = answer.found.find(id); hit != answer.found.end()) {
                              found.push_back({chat.scope, id, agent::Harness::codex, hit->second.title,
                                               hit->second.modified});
                          } else if (answer.gone.contains(id) && chat.current != id) {
                              found.push_back({chat.scope, id, agent::Harness::codex, std::nullopt, std::nullopt});
                          }
                      }
                  }
                  (*finish)(std::move(found));
              });
    };
    // With no Claude chats the folder is not looked up. This path can publish, and run done,
    // before refresh returns.
    if (claude.empty()) {
        codexStep({});
        return;
    }
    transcriptFolder(cwd, [self, claude = std::move(claude), codexStep = std::move(codexStep)](
                              std::filesystem::path folder) mutable {
        if (!self) {
            return;
        }
        // The titles are copied into the work, so the reader never touches titles_ while the GUI
        // thread changes it.
        AgentIO::run(
            self.data(),
            [claude = std::move(claude), folder = std::move(folder), titles = self->titles_] {
                return readTranscripts(claude, folder, titles);
            },
            std::move(codexStep));
    });
}

void SessionHistory::publish(int generation, std::vector<Entry> found) {
    // If refresh 5 has started when the result of 4 arrives, that result is dropped here, before
    // any state changes or signal.
    if (generation != generation_) {
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    // Remembered titles spare the next refresh from reading the transcripts' heads. An entry
    // without a title is not stored, so its title is looked for again.
    for (const auto& entry : found) {
        if (entry.harness == agent::Harness::claude && entry.title) {
            titles_[entry.session] = *entry.title;
        }
    }
    // Gone entries must be split off first, because the sort dereferences modified, which they
    // lack. Both steps are stable, so entries with equal dates keep the order in which they were
    // found.
    auto firstGone = std::stable_partition(found.begin(), found.end(), [](const Entry& e) { return !e.gone(); });
    std::stable_sort(found.begin(), firstGone, [](const Entry& a, const Entry& b) { return *a.modified > *b.modified; });
    const bool differs = found != entries_;
    // Measured before the signals, so the time spent by their listeners is not counted.
    lastPublishTime_ = std::chrono::steady_clock::now() - started;
    if (differs) {
        entries_ = std::move(found);
        emit entriesChanged();
    }
    if (!loaded_) {
        loaded_ = true;
        emit loadedChanged();
    }
    emit refreshed();
}

void SessionHistory::transcriptFolder(const std::filesystem::path& cwd,
                                      std::function<void(std::filesystem::path)> done) {
    // Once known, the folder answers every call whatever its cwd, so one history can serve only
    // one working folder.
    if (folder_) {
        done(*folder_);
        return;
    }
    folderWaiting_.push_back(std::move(done));
    // Only the first waiting caller starts the lookup; those that come while it runs are answered
    // by the same result.
    if (folderWaiting_.size() > 1) {
        return;
    }
    // The work gets its own copy of the function, so replacing the member later does not affect a
    // running lookup.
    auto environment = claudeEnvironment;
    if (!environment) {
        useLocator(CLILocator::shared());
        environment = claudeEnvironment;
    }
    AgentIO::run(
        this,
        [environment, cwd = cwd.string()] {
            Environment values;
            try {
                values = environment();
            } catch (const std::exception&) {
                values = currentEnvironment();
            }
            std::map<std::string, std::string> plain(values.begin(), values.end());
            auto configDir = agent::ClaudeTranscript::configDir(plain);
            try {
                return agent::ClaudeTranscript::folder(cwd, configDir);
            } catch (const std::exception&) {
                // The projects folder could not be searched for a shortened name.
                return agent::ClaudeTranscript::configFolder(cwd, configDir) / "projects" /
                       agent::ClaudeTranscript::folderName(cwd);
            }
        },
        [this](std::filesystem::path folder) {
            if (!folder_) {
                folder_ = std::move(folder);
            }
            // The callbacks run from a local list, so the loop does not depend on the member while
            // they run. folder_ is set by then, so a nested call is answered directly.
            auto waiting = std::move(folderWaiting_);
            folderWaiting_.clear();
            for (auto& next : waiting) {
                next(*folder_);
            }
        });
}

bool SessionHistory::exists(const Entry& entry) {
    // A Codex entry is judged by its last published state alone; the catalogue is not asked again.
    if (entry.harness == agent::Harness::codex) {
        return !entry.gone();
    }
    if (entry.gone() || !folder_ || !usableID(entry.session)) {
        return false;
    }
    if (auto file = agent::ClaudeTranscript::file(entry.session, *folder_)) {
        std::error_code error;
        // The error code overload does not throw; a failed check gives false, and the entry is
        // treated like a vanished one.
        if (std::filesystem::exists(*file, error)) {
            return true;
        }
    }
    // The whole entry must match, so one that a refresh has changed since is reported as missing
    // without touching the list.
    auto at = std::find(entries_.begin(), entries_.end(), entry);
    if (at == entries_.end()) {
        return false;
    }
    // Copied before the erase, which invalidates the iterator, and also entry if it refers into
    // entries_.
    Entry gone = *at;
    gone.modified.reset();
    // Listeners see a removal, then an addition: a, b, c with a vanished becomes b, c and then b,
    // c, a. Going last keeps the live entries ahead of the gone ones.
    entries_.erase(at);
    emit entriesChanged();
    entries_.push_back(std::move(gone));
    emit entriesChanged();
    return false;
}

} // namespace korvanta::app
