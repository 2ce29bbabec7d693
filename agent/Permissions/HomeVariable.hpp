#pragma once

#include <string_view>

#include "agent/Permissions/ShellCommand.hpp"

namespace korvanta::agent {

// The home folder's variable in a command's words: "$HOME" and "${HOME}" stand for the home
// folder the agent's shell was given, quoted or not, in bash and in zsh alike as long as the
// folder's name holds nothing either shell would split or match (blanks, glob characters, a
// backslash). Every other parameter stays unknown.
class HomeVariable {
public:
    HomeVariable() = delete;

    // Makes each "$HOME" and "${HOME}" the shell expands in the word the text of `home`; leaves
    // the word as it is when `home` is not absolute, holds something a shell could split or
    // match, or the word starts with a "~" the shell expands (what follows it would change its
    // reading).
    static void expand(ShellCommand::Word& word, std::string_view home);
};

} // namespace korvanta::agent
