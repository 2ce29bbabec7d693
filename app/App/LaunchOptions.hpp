#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/Base/Environment.hpp"

namespace korvanta::app {

// The application's own launch arguments: a folder (the first argument that is not an option),
// or "--project" followed by a folder, opens that folder as the project; "--background" is a
// scripted run (the window stays behind, no walkthrough, nothing remembered); "--agent mock" is
// the chat engine's canned conversation (read by the engine, checked here); "--help" and
// "--version" print the usage or the version and end the launch. Matching is by whole-argument
// equality. The argument after "--project" is its folder whatever it is, even when it starts with
// "--", unless it is one of our own options: then that option counts as itself and the
// "--project" without a folder is rejected. After "--" every argument is a folder. Qt's own
// options (one dash or two, with their values) are left to Qt. Read from a copy of the raw
// argument list made before Qt removes the options it knows.
struct LaunchOptions {
    // Absolute ("~" expanded, relative paths against the launching folder); nothing when no
    // folder was given.
    std::optional<std::string> projectPath;
    bool background = false;
    // "--help" or "--version" was given: the launch prints and ends, whatever else it was given.
    bool help = false;
    bool version = false;
    // Every argument the application does not take (an option it does not know, a second
    // folder, an agent other than "mock", "--project" without a folder), each as one line for
    // the standard error, in the order given.
    std::vector<std::string> rejected;
    // Standard error was a terminal at launch.
    bool terminal = false;

    // The exit status of a launch that ends over its arguments.
    static constexpr int usageStatus = 2;
    // What the standard error shows after a rejected argument.
    static const char* const usage;
    // What "--help" prints on the standard output.
    static const char* const helpText;

    // `arguments` includes the program name.
    static LaunchOptions parse(const std::vector<std::string>& arguments, const Environment& environment);

    // Whether the launch ends at once with `usageStatus` (after `rejected` and `usage` on the
    // standard error): someone reads that (a terminal), or a script runs it (a background launch).
    bool ends() const { return !rejected.empty() && (terminal || background); }
    // What the window says about the arguments it left out when nobody reads the standard error
    // (a desktop launcher's start) and the launch goes on: every one of them; nothing otherwise.
    std::optional<std::string> windowNotice() const;

    // Copies the arguments and reads the options; called first thing in main(). Later calls do
    // nothing.
    static void capture(int argc, const char* const* argv);
    // The options captured at launch; none when nothing was captured.
    static const LaunchOptions& current();

    bool operator==(const LaunchOptions&) const = default;
};

} // namespace korvanta::app
