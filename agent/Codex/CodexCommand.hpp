#pragma once

#include <string>
#include <string_view>

namespace korvanta::agent {

// Codex reports the commands it runs wrapped in a shell invocation ("/bin/zsh -lc 'ls -la'").
// The chat and the permission cards show the command itself.
class CodexCommand {
public:
    // The inner command of `<shell> -c <one word>` or `<shell> -lc <one word>`, or the command
    // unchanged when it is not exactly such a wrapper.
    static std::string unwrap(std::string_view command);
};

} // namespace korvanta::agent
