#pragma once

#include <chrono>
#include <filesystem>
#include <iosfwd>

#include "cli/Base/Arguments.hpp"
#include "cli/Base/Output.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta::cli {

// What one run of a command works with: its parsed words, the two output streams, the
// environment, the working folder and standard input (read only when a command is asked to).
struct Invocation {
    Arguments arguments;
    Output& output;
    Environment environment;
    std::filesystem::path workingDirectory;
    std::istream& input;
    // When the run began: a command's time budget counts from here.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

} // namespace korvanta::cli
