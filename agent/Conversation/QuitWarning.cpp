/*
 * Words the quit confirmation from the counts of working chats and running renders. The overload
 * with three counts takes its text from the one with two and adds a sentence about the renders
 * that go on.
 */
#include "agent/Conversation/QuitWarning.hpp"

#include "agent/Conversation/CountText.hpp"

namespace korvanta::agent {

std::optional<QuitWarning> QuitWarning::make(std::int64_t chats, std::int64_t renders, std::int64_t goingOn) {
    // The same check as in the other overload, made first so that the warning below holds a value
    // when it is dereferenced. Counts of 0, 0 and 3 give no warning.
    if (chats < 1 && renders < 1) {
        return std::nullopt;
    }
    std::optional<QuitWarning> warning = make(chats, renders);
    if (goingOn >= 1) {
        warning->detail += " " + CountText::phrase(goingOn, "render") + " started outside Korvanta " +
                           (goingOn == 1 ? "goes" : "go") + " on after quitting.";
    }
    return warning;
}

std::optional<QuitWarning> QuitWarning::make(std::int64_t chats, std::int64_t renders) {
    if (chats < 1 && renders < 1) {
        return std::nullopt;
    }
    // Both halves are worded up front, even for a count below 1; the branches below leave out the
    // half that does not apply.
    std::string chatPart = CountText::phrase(chats, "chat") + (chats == 1 ? " is" : " are");
    std::string renderPart = CountText::phrase(renders, "render") + (renders == 1 ? " is" : " are");
    std::string chatVerb = chats == 1 ? "stops the chat's turn" : "stops the chats' turns";
    std::string renderVerb = renders == 1 ? "cancels the render" : "cancels the renders";
    std::string loss = renders == 1 ? "The icon it would have made is lost." : "The icons they would have made are lost.";
    if (chats < 1) {
        return QuitWarning{renderPart + " still running", "Quitting now " + renderVerb + ". " + loss};
    }
    if (renders < 1) {
        return QuitWarning{chatPart + " still working", "Quitting now " + chatVerb + "."};
    }
    return QuitWarning{chatPart + " still working and " + renderPart + " running",
                       "Quitting now " + chatVerb + " and " + renderVerb + ". " + loss};
}

} // namespace korvanta::agent
