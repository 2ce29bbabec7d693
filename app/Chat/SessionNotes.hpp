#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/Conversation/Harness.hpp"
#include "app/Chat/PreparedMessage.hpp"
#include "app/Chat/SessionNote.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta::app {

// The application's own record of a session: what the chat saw that the agent's record leaves
// out (SessionNote), kept in one private file per session in the support folder,
// Sessions/<agent>-<session>.json (folder 0700, file 0600), and folded into the session's history
// when it is read back: a stopped turn's reason takes the place of its "Stopped", an answered
// message comes back where it was typed. The messages a chat answered before its agent held a
// session wait in Sessions/Waiting/<agent>-<chat key>.json until it does. Blocking file work:
// never on the GUI thread.
class SessionNotes {
public:
    SessionNotes() = delete;

    // The notes file of a session; nothing when the session id is no plain token.
    static std::optional<std::filesystem::path> file(const Environment& environment, agent::Harness harness,
                                                     const std::string& session);
    // The notes a chat answered before its agent held a session (see AgentContext::key for the
    // chat's key); nothing when the key is no plain token.
    static std::optional<std::filesystem::path> waitingFile(const Environment& environment, agent::Harness harness,
                                                            const std::string& chatKey);
    // The notes of the file; none when it is missing or unreadable. Never throws.
    static std::vector<SessionNote> read(const std::filesystem::path& file);
    // Adds notes at the end (the oldest go past SessionNote::limit). One write at a time in the
    // process. Throws StoreError.
    static void add(const std::filesystem::path& file, const std::vector<SessionNote>& notes);
    static void add(const std::filesystem::path& file, const SessionNote& note) { add(file, std::vector{note}); }
    // Makes `notes` the file's whole content; none removes the file. Throws StoreError.
    static void replace(const std::filesystem::path& file, const std::vector<SessionNote>& notes);

    // A history read (oldest first) with the notes folded in, by the number of its prompts
    // before each: the notes of a turn the history does not reach are left out, answered
    // messages past the end come last, marked as answered on their prompt and their answer.
    static std::vector<PreparedMessage> merged(std::vector<PreparedMessage> messages,
                                               const std::vector<SessionNote>& notes);
    // "Stopped · <reason>": how a stopped turn reads back.
    static std::string stoppedText(const std::string& reason);
};

} // namespace korvanta::app
