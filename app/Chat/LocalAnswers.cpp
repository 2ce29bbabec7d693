/*
 * Answers certain typed commands inside the chat and keeps notes of them, and of stopped turns, in
 * files. While no session is held, answers gather in `waiting_` and its file; `held` moves them
 * into the session's file and `clear` drops them. A returning chat goes through `waitingFiles`,
 * `readWaiting`, `keepWaiting` and `showWaiting`, in that order. File changes pass through `keep`,
 * which queues them in the journal for the writer to drain.
 */
#include "app/Chat/LocalAnswers.hpp"

#include <algorithm>
#include <deque>
#include <exception>
#include <mutex>

#include "app/Chat/AgentContext.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Chat/AgentSignIn.hpp"
#include "app/Chat/SessionNotes.hpp"
#include "app/Chat/SessionWriter.hpp"
#include "app/Chat/SlashCommand.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta::app {

// The file work of one chat's notes, done in the order it was asked for: each entry is queued on
// the GUI thread before a worker is asked to drain the queue, and one worker drains at a time.
struct LocalAnswers::Journal {
    // `draining` is held for a whole drain, so entries run one after another in queue order.
    // `lock` is held only to touch the deque, so the GUI thread can add an entry while a file is
    // being written.
    std::mutex draining;
    std::mutex lock;
    std::deque<std::function<void()>> entries;

    // Runs every entry queued; the messages of those that failed.
    std::vector<std::string> drain() {
        std::lock_guard one(draining);
        std::vector<std::string> failures;
        for (;;) {
            std::function<void()> entry;
            {
                std::lock_guard guard(lock);
                if (entries.empty()) {
                    break;
                }
                entry = std::move(entries.front());
                entries.pop_front();
            }
            // Each entry has its own catch, so one failure is recorded and the entries after it
            // still run.
            try {
                entry();
            } catch (const std::exception& error) {
                failures.emplace_back(error.what());
            }
        }
        return failures;
    }
};

LocalAnswers::LocalAnswers(AgentSession& chat, SessionWriter& writer)
    : chat_(chat), writer_(writer), journal_(std::make_shared<Journal>()) {}

LocalAnswers::~LocalAnswers() = default;

// Sent messages count and locally answered ones don't: a sent message, its reply, an answered
// command and another sent message give 2.
std::int64_t LocalAnswers::sentTurns(const std::vector<AgentRow>& rows) {
    std::int64_t count = 0;
    for (const AgentRow& row : rows) {
        const auto* user = row.kind.as<AgentRow::Kind::User>();
        count += user != nullptr && !user->answered ? 1 : 0;
    }
    return count;
}

std::int64_t LocalAnswers::heldTurns() const {
    // With 5 sent turns on show and 2 of them outside the session, it holds 3. The floor of 0
    // covers a chat showing fewer rows than when `outside_` was set.
    return std::max<std::int64_t>(sentTurns(chat_.rows()) - outside_, 0);
}

std::optional<std::filesystem::path> LocalAnswers::heldFile() const {
    if (!held_) {
        return std::nullopt;
    }
    return SessionNotes::file(currentEnvironment(), held_->harness, held_->session);
}

std::optional<std::filesystem::path> LocalAnswers::waitingFile(agent::Harness harness) const {
    return SessionNotes::waitingFile(currentEnvironment(), harness, AgentContext::key(chat_.cwd(), chat_.scope()));
}

bool LocalAnswers::answer(const std::string& typed) {
    const agent::Harness harness = chat_.harness();
    // The sign-in commands are tried first because their answer can carry a fix; the general
    // commands give text only.
    std::optional<AgentSignIn::Answer> found = AgentSignIn::slashCommand(harness, typed, chat_.install(), chat_.cwd());
    if (!found) {
        if (auto text = SlashCommand::answer(harness, typed)) {
            found = AgentSignIn::Answer{std::move(*text), std::nullopt};
        }
    }
    if (!found) {
        return false;
    }
    SessionNote note{SessionNote::Kind::answered, held_ ? heldTurns() : 0, typed, found->text, std::nullopt};
    chat_.append(AgentRow::Kind::answeredUser(typed));
    chat_.append(AgentRow::Kind::notice(found->text, std::nullopt, found->fix));
    if (held_) {
        if (auto file = heldFile()) {
            keep([file = *file, note = std::move(note)] { SessionNotes::add(file, note); });
        }
        return true;
    }
    // The first waiting answer sets the agent for the list, and the file below is chosen by it.
    if (waiting_.empty()) {
        waitingHarness_ = harness;
    }
    waiting_.push_back(std::move(note));
    if (auto file = waitingFile(waitingHarness_)) {
        // The worker gets its own copy of the list, since the GUI thread may change `waiting_`
        // meanwhile. The file is replaced whole, so it always matches one state of the list.
        keep([file = *file, notes = waiting_] { SessionNotes::replace(file, notes); });
    }
    return true;
}

void LocalAnswers::stopped(const std::string& reason, const std::optional<std::string>& detail) {
    const std::int64_t turn = held_ ? heldTurns() : 0;
    auto file = heldFile();
    // The turn in progress is already counted, so the first possible one is 1; below that there is
    // no held turn to attach the reason to.
    if (turn < 1 || !file) {
        return;
    }
    keep([file = *file, note = SessionNote{SessionNote::Kind::stopped, turn, {}, reason, detail}] {
        SessionNotes::add(file, note);
    });
}

void LocalAnswers::held(const std::string& session) {
    // A repeated report must change nothing: during turn 3, recounting would set `outside_` to 2
    // and number that turn 1.
    if (held_ && held_->session == session && held_->harness == chat_.harness()) {
        return;
    }
    // The turn in progress is the session's first one; the turns shown before it are not its.
    const std::int64_t sent = sentTurns(chat_.rows());
    // With 3 sent turns and the chat busy, 2 lie outside and the current one becomes turn 1; with
    // the chat idle, all 3 lie outside.
    outside_ = std::max<std::int64_t>(sent - (chat_.busy() ? 1 : 0), 0);
    // Must be set before `heldFile` is called below, which builds the path from it.
    held_ = Held{session, chat_.harness()};
    // What waited for a session waits no more: the answers given to this agent go in before the
    // session's first turn; those of the other agent, which no session of theirs will hold, are
    // let go with them.
    std::vector<SessionNote> notes;
    if (waitingHarness_ == held_->harness) {
        notes = std::move(waiting_);
        for (SessionNote& note : notes) {
            note.turn = 0;
        }
    }
    waiting_.clear();
    kept_.clear();
    // The notes are added before the waiting files are emptied. If adding throws, the entry ends
    // there and those files keep their notes.
    keep([file = notes.empty() ? std::nullopt : heldFile(), waiting = waitingFiles(), notes = std::move(notes)] {
        if (file) {
            SessionNotes::add(*file, notes);
        }
        for (const auto& [harness, path] : waiting) {
            SessionNotes::replace(path, {});
        }
    });
}

void LocalAnswers::clear() {
    // Whatever waited, of either agent, is let go.
    if (!waiting_.empty() || !kept_.empty() || !held_) {
        // The paths are worked out now, on the GUI thread, so the worker reads nothing from the
        // chat.
        keep([waiting = waitingFiles()] {
            for (const auto& [harness, path] : waiting) {
                SessionNotes::replace(path, {});
            }
        });
    }
    kept_.clear();
    waiting_.clear();
    held_.reset();
    outside_ = 0;
}

std::vector<std::pair<agent::Harness, std::filesystem::path>> LocalAnswers::waitingFiles() const {
    std::vector<std::pair<agent::Harness, std::filesystem::path>> files;
    const std::string key = AgentContext::key(chat_.cwd(), chat_.scope());
    for (agent::Harness harness : {agent::Harness::claude, agent::Harness::codex}) {
        if (auto file = SessionNotes::waitingFile(currentEnvironment(), harness, key)) {
            files.emplace_back(harness, std::move(*file));
        }
    }
    return files;
}

LocalAnswers::Waiting LocalAnswers::readWaiting(
    const std::vector<std::pair<agent::Harness, std::filesystem::path>>& files) {
    Waiting waiting;
    for (const auto& [harness, file] : files) {
        waiting[harness] = SessionNotes::read(file);
    }
    return waiting;
}

void LocalAnswers::keepWaiting(Waiting notes) { kept_ = std::move(notes); }

void LocalAnswers::showWaiting() {
    if (shown_ || held_) {
        return;
    }
    // Set before the other checks, so there is one attempt per chat even when nothing shows, and
    // `clear` does not allow another.
    shown_ = true;
    const agent::Harness harness = chat_.harness();
    std::vector<SessionNote> notes = std::move(kept_[harness]);
    kept_.clear();
    // Kept answers show only in a chat that is still empty; rows or new answers already there take
    // precedence.
    if (notes.empty() || !waiting_.empty() || !chat_.rows().empty()) {
        return;
    }
    // Back in `waiting_`, the old answers are written again along with the next one and move into
    // the first session held.
    waiting_ = std::move(notes);
    waitingHarness_ = harness;
    chat_.ingest(SessionNotes::merged({}, waiting_));
}

std::optional<AgentRow::Kind> LocalAnswers::offered(const PreparedMessage& message) const {
    const auto& install = chat_.install();
    if (!message.error || message.error->empty() || message.sidechain || !install) {
        return std::nullopt;
    }
    std::optional<TerminalFix> fix;
    // The fix isn't part of the message, so it is worked out again: from the command for a chat
    // answer, from the error text for a sign-in failure. The row keeps its recorded words.
    if (message.answered) {
        if (auto answer = AgentSignIn::slashCommand(chat_.harness(), *message.answered, install, chat_.cwd())) {
            fix = answer->fix;
        }
    } else if (AgentSignIn::signedOut(*message.error)) {
        fix = AgentSignIn::fix(chat_.harness(), *install, chat_.cwd());
    }
    if (!fix) {
        return std::nullopt;
    }
    return AgentRow::Kind::notice(*message.error, message.errorDetail, std::move(fix));
}

// Each entry asks for one drain, but an earlier drain may already have taken it, in which case the
// later one finds nothing. The worker shares ownership of the journal, so the queue outlives this
// object if need be.
void LocalAnswers::keep(std::function<void()> entry) {
    {
        // Released before the writer is called, so a drain can take the entry straight away.
        std::lock_guard guard(journal_->lock);
        journal_->entries.push_back(std::move(entry));
    }
    // The writer lives inside the chat, so the chat's guard covers `this` too.
    writer_.run([journal = journal_] { return journal->drain(); },
                [this](std::vector<std::string> failures) {
                    for (const std::string& failure : failures) {
                        chat_.append(AgentRow::Kind::notice("Could not record the session", failure));
                    }
                });
}

} // namespace korvanta::app
