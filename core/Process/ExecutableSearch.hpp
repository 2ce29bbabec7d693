#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/Base/Environment.hpp"

namespace korvanta {

// Finds programs on a search path, and asks the user's login shell for its search path.
class ExecutableSearch {
public:
    // The full path of the first executable regular file (links followed) called `name` in the
    // colon-separated folder list; empty and relative entries are skipped.
    static std::optional<std::string> find(std::string_view name, std::string_view path);

    // The PATH the user's login shell sets up: $SHELL (else /bin/sh) run as a login,
    // interactive shell that prints its PATH between two markers. Nothing when the shell cannot
    // start, runs past the time-out, or prints no marked, non-empty PATH.
    static std::optional<std::string> loginShellPATH(const Environment& environment, double timeout = 5);

    // The user's login shell: $SHELL, else /bin/sh.
    static std::string loginShell(const Environment& environment);

    // Runs `command` in the user's login shell (as a login shell, interactive when asked) with
    // exactly `environment`, and returns what it wrote to standard output. Nothing when the
    // shell cannot start, runs past the time-out or is ended by a signal; a shell that exits
    // with a failure status still returns its output.
    static std::optional<std::string> runInLoginShell(std::string_view command, const Environment& environment,
                                                      bool interactive, double timeout);

    static constexpr std::string_view marker = "__KORVANTA_PATH__";
};

} // namespace korvanta
