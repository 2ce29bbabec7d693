#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Conversation/Harness.hpp"
#include "agent/Requirements/SearchPaths.hpp"
#include "app/Hosts/CLIInstall.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta::app {

// Finds the `claude` and `codex` executables and the user's login environment by asking the
// login shell once, then on the PATH the application was started with (a terminal's exported
// PATH that the login shell does not set up), with well-known install folders as the last
// fallback, and keeps the answer for the application's run. The login environment's PATH is the
// shell's with the folders of the application's own PATH it leaves out added after it, so a tool
// found there runs with what it needs beside it. The blocking calls wait for child processes: call them off the GUI thread
// (AgentIO::run). Every method may be called from any thread.
//
// Copies share one lookup and one table of versions. Background work holds a copy, never a
// pointer, so what it reads stays alive for as long as it runs, whoever made the locator.
class CLILocator {
public:
    struct Lookup {
        // A harness without an entry was not found.
        std::map<agent::Harness, std::string> paths;
        Environment environment;
        // The login shell's own PATH (none when no shell answered) and the application's.
        agent::SearchPaths searchPaths;
    };

    // What one run of the probe printed, once understood.
    struct Probe {
        std::optional<std::string> claude;
        std::optional<std::string> codex;
        Environment environment;
    };

    struct Options {
        // The application's own environment: the source of the probe's base environment and the
        // environment used when no shell answers.
        Environment application;
        // The account's home folder, in front of the fallback paths after the session's HOME.
        std::filesystem::path home;
        // The limit of each shell run, in seconds.
        double timeout = 10;
    };

    // Printed by the probe right before its answers: U+001E, "KORVANTA", U+001E.
    static constexpr std::string_view marker = "\x1eKORVANTA\x1e";

    explicit CLILocator(Options options);

    // The one locator of the application, over the process's environment and the account's home.
    static CLILocator& shared();

    // Waits for the lookup (a new one when `force`) and returns the harness's executable with the
    // lookup's environment; nothing when the harness was found nowhere.
    std::optional<CLIInstall> resolve(agent::Harness harness, bool force = false) const;
    // The installed Codex version, read from "<executable> --version" in the install's environment
    // and kept per executable path (`force` reads it again); nothing when it cannot be read.
    std::optional<std::vector<int>> codexVersion(const CLIInstall& install, bool force = false) const;
    // The lookup's environment, waiting for the shared lookup without forcing a new one.
    Environment environment() const;
    // The shared lookup: the running or finished one, or a new one when there is none or when
    // `force` is true. A replaced lookup keeps running for those already waiting on it.
    std::shared_future<Lookup> current(bool force) const;
    // The number of lookups started so far: a result read under a smaller number is older than
    // the lookup anyone would get now.
    std::uint64_t generation() const;

    // The shell command of the probe.
    static std::string command();
    // The probe's output understood; nothing without a marker or without both field separators.
    static std::optional<Probe> parse(std::string_view output);
    // The few variables of the application's environment the probe shell starts with: the
    // session's folders (HOME, the XDG folders, Korvanta's own configuration and state folders)
    // among them, so the shell, every tool run in its environment and the application find the
    // same settings files.
    static Environment baseEnvironment(const Environment& application);
    // The shell's PATH, then the entries of the application's PATH it does not name (empty and
    // relative entries left out).
    static std::string mergedPath(const std::string& shell, const std::optional<std::string>& start);
    // Install paths tried, in order, for a harness the shell did not name.
    static std::vector<std::string> fallbacks(agent::Harness harness, const std::filesystem::path& home);
    // Runs the probe (interactive login shell, then once more without the interactive flag when
    // needed) and completes the answer with the fallback paths.
    static Lookup locate(const Options& options);

private:
    struct State {
        Options options;
        std::mutex mutex;
        std::optional<std::shared_future<Lookup>> lookup;
        std::uint64_t generation = 0;
        std::map<std::string, std::vector<int>> codexVersions;
    };

    std::shared_ptr<State> state_;
};

} // namespace korvanta::app
