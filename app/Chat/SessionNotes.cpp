/*
 * Keeps a session's notes in a small file and folds them into a history that has been read back.
 * `file` and `waitingFile` build the paths; `add` and `replace` change a file under one
 * process-wide lock, which `read` does not take, so `add` can call it while holding the lock.
 * `merged` touches no file: it walks the history once, counts the shown prompts as turns and
 * places the notes by that count.
 */
#include "app/Chat/SessionNotes.hpp"

#include <cerrno>
#include <mutex>

#include <unistd.h>

#include "core/Base/AtomicFile.hpp"
#include "core/Base/FileBytes.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Store/ChatSessions.hpp"

namespace korvanta::app {

namespace fs = std::filesystem;

namespace {

// A prompt row as the history shows it.
bool isShownPrompt(const PreparedMessage& message) {
    // `merged` counts these rows to number the turns, so a change here shifts the place of the
    // notes after it.
    return !message.sidechain && !message.error && message.prompt &&
           message.prompt->as<PreparedMessage::Prompt::Shown>() != nullptr;
}

bool isInterruption(const PreparedMessage& message) {
    return !message.sidechain && !message.error && message.prompt &&
           message.prompt->as<PreparedMessage::Prompt::Interruption>() != nullptr;
}

// One write of a notes file at a time in the process.
std::mutex writing;

// The support folder, Sessions and (for a waiting file) Waiting above the file, private.
void ensureFolders(const fs::path& file) {
    // Collected from the innermost folder outwards, then walked in reverse, so that a parent
    // exists before its child: Waiting, Sessions, support folder becomes support folder, Sessions,
    // Waiting.
    std::vector<fs::path> folders{file.parent_path()};
    if (folders.back().filename() == "Waiting") {
        folders.push_back(folders.back().parent_path());
    }
    folders.push_back(folders.back().parent_path());
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        UserFolders::ensurePrivateFolder(*it);
    }
}

void write(const fs::path& file, std::vector<SessionNote> notes) {
    // Notes are oldest first, so the cut is at the front: of 203 notes the first 3 go.
    if (notes.size() > SessionNote::limit) {
        notes.erase(notes.begin(), notes.end() - static_cast<std::ptrdiff_t>(SessionNote::limit));
    }
    ensureFolders(file);
    AtomicFile::write(SessionNote::encoded(notes), file, 0600);
}

} // namespace

std::optional<fs::path> SessionNotes::file(const Environment& environment, agent::Harness harness,
                                           const std::string& session) {
    // The id becomes part of a file name, so the check comes before the path is built.
    if (!ChatSessions::isPlainToken(session)) {
        return std::nullopt;
    }
    return UserFolders::supportFolder(environment) / "Sessions" /
           (std::string(agent::rawValue(harness)) + "-" + session + ".json");
}

std::optional<fs::path> SessionNotes::waitingFile(const Environment& environment, agent::Harness harness,
                                                  const std::string& chatKey) {
    if (!ChatSessions::isPlainToken(chatKey)) {
        return std::nullopt;
    }
    // `ensureFolders` knows this folder by its name "Waiting"; change both together.
    return UserFolders::supportFolder(environment) / "Sessions" / "Waiting" /
           (std::string(agent::rawValue(harness)) + "-" + chatKey + ".json");
}

std::vector<SessionNote> SessionNotes::read(const fs::path& file) {
    try {
        auto bytes = FileBytes::readRecord(file);
        return bytes ? SessionNote::decoded(*bytes) : std::vector<SessionNote>{};
    } catch (const std::exception&) {
        return {};
    }
}

void SessionNotes::add(const fs::path& file, const std::vector<SessionNote>& notes) {
    // Held over the read and the write: otherwise two adds could start from the same old list and
    // the later write would drop the other's notes.
    std::lock_guard lock(writing);
    std::vector<SessionNote> all = read(file);
    all.insert(all.end(), notes.begin(), notes.end());
    write(file, std::move(all));
}

void SessionNotes::replace(const fs::path& file, const std::vector<SessionNote>& notes) {
    std::lock_guard lock(writing);
    if (!notes.empty()) {
        write(file, notes);
        return;
    }
    // A file that was never there counts as removed.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        throw StoreError::io("Cannot remove " + file.string() + StoreError::errnoSuffix(errno));
    }
}

std::string SessionNotes::stoppedText(const std::string& reason) { return "Stopped \u00B7 " + reason; }

std::vector<PreparedMessage> SessionNotes::merged(std::vector<PreparedMessage> messages,
                                                  const std::vector<SessionNote>& notes) {
    if (notes.empty()) {
        return messages;
    }
    // Pointers into `notes`, in its order. The walk stops at the first answered note that is not
    // due yet, so it relies on their turns not going down.
    std::vector<const SessionNote*> answered;
    std::vector<const SessionNote*> stopped;
    for (const SessionNote& note : notes) {
        (note.kind == SessionNote::Kind::answered ? answered : stopped).push_back(&note);
    }
    std::size_t made = 0;
    auto uuid = [&made] { return "korvanta-note-" + std::to_string(made++); };
    auto stoppedMessage = [&](const SessionNote& note, std::string id) {
        PreparedMessage message;
        message.uuid = std::move(id);
        message.error = stoppedText(note.text);
        message.errorDetail = note.detail;
        return message;
    };

    std::vector<PreparedMessage> out;
    // An answered note adds two rows and a stopped one at most one, so this is the upper bound.
    out.reserve(messages.size() + 2 * notes.size());
    std::int64_t shown = 0;
    std::size_t nextAnswered = 0;
    // The stopped note of the turn in progress, until it found its place.
    const SessionNote* pending = nullptr;
    // Reached with a note still pending when the turn held no interruption row to replace: the
    // reason then gets its own row at the turn's end.
    auto closeTurn = [&] {
        if (pending != nullptr) {
            out.push_back(stoppedMessage(*pending, uuid()));
            pending = nullptr;
        }
    };
    // An answered note's `turn` counts the turns before it, so one with turn 2 comes out once two
    // prompts were shown, just before the third.
    auto answerUpTo = [&](bool all) {
        while (nextAnswered < answered.size() && (all || answered[nextAnswered]->turn <= shown)) {
            const SessionNote& note = *answered[nextAnswered++];
            closeTurn();
            PreparedMessage prompt;
            prompt.uuid = uuid();
            prompt.prompt = PreparedMessage::Prompt::shown(note.prompt, {});
            prompt.sentText = note.prompt;
            prompt.answered = note.prompt;
            out.push_back(std::move(prompt));
            PreparedMessage reply;
            reply.uuid = uuid();
            reply.error = note.text;
            reply.answered = note.prompt;
            out.push_back(std::move(reply));
        }
    };
    // With several stopped notes for the same turn, the last one wins.
    auto openTurn = [&] {
        ++shown;
        pending = nullptr;
        for (const SessionNote* note : stopped) {
            if (note->turn == shown) {
                pending = note;
            }
        }
    };
    for (PreparedMessage& message : messages) {
        // The order matters: with a stopped and an answered note, both of turn 1, the second
        // prompt first brings out the stop reason, then the typed command and its answer, then
        // itself, and only then does the count become 2.
        if (isShownPrompt(message)) {
            closeTurn();
            answerUpTo(false);
            out.push_back(std::move(message));
            openTurn();
            continue;
        }
        if (pending != nullptr && isInterruption(message)) {
            // The new row keeps the uuid of the interruption row it replaces.
            out.push_back(stoppedMessage(*pending, message.uuid));
            pending = nullptr;
            continue;
        }
        out.push_back(std::move(message));
    }
    // No further prompt closes the last turn. Answered notes with a turn beyond the count still
    // come out here, while stopped ones never became pending.
    closeTurn();
    answerUpTo(true);
    return out;
}

} // namespace korvanta::app
