#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/Base/Environment.hpp"

namespace korvanta::app {

// The application's own launch arguments: "--project" followed by a folder, and "--background"
// (a scripted run: the window stays behind, no walkthrough, nothing remembered). Matching is by
// whole-argument equality. The argument after "--project" is its folder whatever it is, even
// when it starts with "--", unless it is one of these two options: then that option counts as
// itself, the "--project" has no folder and `problem` says so (a later "--project" with a folder
// still counts). Read from a copy of the raw argument list made before Qt removes the options it
// knows.
struct LaunchOptions {
    // Absolute ("~" expanded, relative paths against the launching folder); nothing when no
    // "--project" is followed by a folder.
    std::optional<std::string> projectPath;
    bool background = false;
    // What was wrong with the arguments, as one line for the standard error; the launch goes on
    // without the option that lacked its value.
    std::optional<std::string> problem;

    // `arguments` includes the program name.
    static LaunchOptions parse(const std::vector<std::string>& arguments, const Environment& environment);

    // Copies the arguments and reads the options; called first thing in main(). Later calls do
    // nothing.
    static void capture(int argc, const char* const* argv);
    // The options captured at launch; none when nothing was captured.
    static const LaunchOptions& current();

    bool operator==(const LaunchOptions&) const = default;
};

} // namespace korvanta::app
