#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/Base/Environment.hpp"

namespace korvanta::test {

// One run of a program the build made (the korvanta tool by default) as a real child process:
// the given words, working folder, exactly the given environment and standard input bytes
// (the null device when empty). Standard output and error are kept whole.
struct ToolRun {
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;

    // The last non-empty line of standard error.
    std::string lastErrorLine() const;

    static std::filesystem::path tool();
    static ToolRun run(const std::vector<std::string>& words, const std::filesystem::path& workingDirectory,
                       const Environment& environment, const std::string& input = {},
                       const std::filesystem::path& program = tool());

    // A bare environment for the tool inside `home`: HOME and the XDG folders below it, the
    // state and config folders of the tool there too, PATH as given, C.UTF-8, UTC and the
    // sanitizer settings of the suite.
    static Environment environment(const std::filesystem::path& home, const std::string& path = "/usr/bin:/bin");
};

} // namespace korvanta::test
