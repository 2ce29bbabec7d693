#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/Conversation/Harness.hpp"
#include "app/Chat/PreparedMessage.hpp"
#include "app/Chat/Rows/AgentRow.hpp"
#include "app/Chat/SessionNote.hpp"

namespace korvanta::app {

class AgentSession;
class SessionWriter;

// The messages a chat answers itself instead of sending them (the slash commands of the agent's
// own screen, see AgentSignIn and SlashCommand), and what the chat keeps of a session beside the
// agent's record (SessionNotes): those answers and why a turn the chat gave up on stopped.
//
// A note is placed by the turns the agent holds of its session before it, so a reopened session
// shows each answer where it was typed. Answers given before the agent holds a session (a chat's
// first messages, or after a first turn that never started the agent) wait beside the chat, kept
// across restarts, and show again when the chat comes back without a session; the first session
// the agent holds takes them in before its first turn. A chat that moves on to another
// conversation (New Session, a past session opened) lets them go. Notes are written off the GUI
// thread, in the order they were taken. Lives inside its chat, on the GUI thread.
class LocalAnswers {
public:
    LocalAnswers(AgentSession& chat, SessionWriter& writer);
    ~LocalAnswers();

    LocalAnswers(const LocalAnswers&) = delete;
    LocalAnswers& operator=(const LocalAnswers&) = delete;

    // Answers `typed` (the whole message, trimmed) when it is a command of the agent's own screen
    // that the chat cannot run: its row, the answer's row and the note. False for anything the
    // chat sends.
    bool answer(const std::string& typed);
    // The chat ended the turn in progress: why (`reason`, with the agent's own words), kept beside
    // the session the agent holds. Nothing without one.
    void stopped(const std::string& reason, const std::optional<std::string>& detail);
    // The agent holds `session`: it reported it, or the chat opened it. The turns shown before the
    // turn in progress belong to no session of it; answers still waiting go in before its first
    // turn.
    void held(const std::string& session);
    // The chat begins another conversation: what waited for a session is let go.
    void clear();
    // The answers of each agent that wait for a session.
    using Waiting = std::map<agent::Harness, std::vector<SessionNote>>;
    // Their files, read at activation with `readWaiting` (blocking file work: off the GUI thread).
    std::vector<std::pair<agent::Harness, std::filesystem::path>> waitingFiles() const;
    static Waiting readWaiting(const std::vector<std::pair<agent::Harness, std::filesystem::path>>& files);
    // The chat came back without a session: what waits in those files.
    void keepWaiting(Waiting notes);
    // As the chat without a session first finishes its history: the answers of its agent that
    // wait show.
    void showWaiting();

    // A row of a history read back that offers the agent's sign-in as it did when it was shown (a
    // sign-in failure, the chat's answer to "/login"); nothing for any other message.
    std::optional<AgentRow::Kind> offered(const PreparedMessage& message) const;

    // The turns the agent was sent among `rows`: the user rows the chat did not answer itself.
    static std::int64_t sentTurns(const std::vector<AgentRow>& rows);

private:
    struct Journal;

    // The session the agent holds, and its agent.
    struct Held {
        std::string session;
        agent::Harness harness;
    };

    // The notes file of the held session, of the chat's answers of `harness` that wait.
    std::optional<std::filesystem::path> heldFile() const;
    std::optional<std::filesystem::path> waitingFile(agent::Harness harness) const;
    // The turns of the held session shown so far.
    std::int64_t heldTurns() const;
    // Runs `entry` (file work that throws on failure) off the GUI thread after the ones before.
    void keep(std::function<void()> entry);

    AgentSession& chat_;
    SessionWriter& writer_;
    std::optional<Held> held_;
    // Sent turns shown that the held session does not hold (they came before it).
    std::int64_t outside_ = 0;
    // Answers given while the agent held no session, oldest first, and their agent.
    std::vector<SessionNote> waiting_;
    agent::Harness waitingHarness_ = agent::Harness::claude;
    // What waited when the chat came back, until it shows.
    Waiting kept_;
    bool shown_ = false;
    std::shared_ptr<Journal> journal_;
};

} // namespace korvanta::app
