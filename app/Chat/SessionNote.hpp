#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::app {

// One thing a chat saw of a session that the agent's own record leaves out: why a turn the chat
// ended stopped, or a message the chat answered itself. Turns are counted as the agent's record
// counts them: the turns it was sent in that session (a message the chat answered never reached
// it). Plain C++ with its file form.
struct SessionNote {
    enum class Kind {
        // A turn the chat gave up on (the agent records it as interrupted, as if the user had
        // stopped it): `turn` is its number among the session's turns, from 1.
        stopped,
        // A message the chat answered without sending it (a "/login"): `turn` is the number of
        // the session's turns before it; `prompt` is what the user typed.
        answered,
    };

    Kind kind = Kind::stopped;
    std::int64_t turn = 0;
    std::string prompt;
    // The row's text: why the turn stopped, or the chat's answer.
    std::string text;
    // The agent's own words behind a stopped turn's reason.
    std::optional<std::string> detail;

    // Texts longer than this many bytes are not kept whole.
    static constexpr std::size_t textLimit = 4000;
    // Notes kept per session: the newest.
    static constexpr std::size_t limit = 200;

    // The file form's version. Files without one come from before: they counted the chat's own
    // answers among the turns (see `decoded`).
    static constexpr int version = 2;

    // {"notes":[{"kind":"stopped","turn":3,"text":"…","detail":"…"},
    //           {"kind":"answered","turn":2,"prompt":"/login","text":"…"}],
    //  "version":2}
    static std::string encoded(const std::vector<SessionNote>& notes);
    // The notes of a file, oldest first; nothing for bytes that are no such object. A note with a
    // missing or mistyped member, an unknown kind, a turn below its kind's least or an empty text
    // is left out; texts are cut to `textLimit` bytes on a character boundary; at most the last
    // `limit` notes. In a file without a version each turn is counted again without the answered
    // notes before it (the oldest form counted them as turns); a stopped note left with no turn
    // is left out.
    static std::vector<SessionNote> decoded(std::string_view bytes);

    bool operator==(const SessionNote&) const = default;
};

} // namespace korvanta::app
