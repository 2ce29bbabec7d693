#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Base/StateCoding.hpp"

namespace korvanta {

// Process questions of the job markers and build run files: is the process that wrote a record
// still the same live process, and which coding agent process hosts this one. Read from /proc.
class ProcessTree {
public:
    enum class Agent { claude, codex };

    // What the process table says about one process.
    struct Info {
        std::int32_t parent = 0;
        std::string comm;
        Date started;
        bool zombie = false;

        friend bool operator==(const Info&, const Info&) = default;
    };

    struct Host {
        std::int32_t pid = 0;
        Agent agent = Agent::claude;

        friend bool operator==(const Host&, const Host&) = default;
    };

    static constexpr int maxAncestors = 64;

    // "claude" / "codex".
    static std::string_view text(Agent agent);
    // What the agent's builds and renders record as their maker: "claude-code" / "codex".
    static std::string_view by(Agent agent);

    // Whether the process still runs and started no later than 2 s after `startedBy`.
    static bool isAlive(std::int32_t pid, Date startedBy);
    // The decision of isAlive from what the system said: the errno of signal 0 (0 when it was
    // delivered) and the process's entry when it could be read.
    static bool judge(int signalError, const std::optional<Info>& info, Date startedBy);

    // The coding agent process this process runs under, walking up at most 64 ancestors.
    static std::optional<Host> host();
    // The walk of host() starting at the parent of the given process.
    static std::optional<Host> hostOf(std::int32_t pid);

    // /proc/<pid>/stat: parent, short command name, start time and zombie state.
    static std::optional<Info> info(std::int32_t pid);
    // The first `count` command-line arguments (argument 0 first).
    static std::vector<std::string> arguments(std::int32_t pid, std::size_t count);
    // The executable's path (a trailing " (deleted)" removed), or nothing.
    static std::optional<std::string> executablePath(std::int32_t pid);

    static bool isClaude(std::int32_t pid, std::string_view comm);
    static bool isCodex(std::int32_t pid, std::string_view comm);

    // The recognition rules over what was read of a process (exposed for tests).
    static bool isClaude(std::string_view comm, const std::vector<std::string>& arguments,
                         const std::optional<std::string>& executable);
    static bool isCodex(std::string_view comm, const std::vector<std::string>& arguments,
                        const std::optional<std::string>& executable);

    // Reads one line of /proc/<pid>/stat given the boot time and the clock ticks per second.
    static std::optional<Info> parseStat(std::string_view line, double bootSeconds, long ticksPerSecond);
};

} // namespace korvanta
