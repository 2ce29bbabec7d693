#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Process/SpawnedProcess.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta {

// The one way the product starts a child process.
//
// Every child: runs the given file (no search path) with exactly the given arguments and
// environment, less any KORVANTA_*_API_KEY variable (image provider keys never reach a child); leads its own process group; inherits only descriptors 0, 1 and 2; starts with
// every signal at its default disposition and an empty signal mask.
class Subprocess {
public:
    // What a child's standard stream is connected to.
    enum class Stream { null, pipe };

    struct SpawnOptions {
        Stream stdinStream = Stream::null;
        Stream stdoutStream = Stream::pipe;
        Stream stderrStream = Stream::pipe;
        // The child's current folder; the parent's when not given.
        std::optional<std::filesystem::path> workingDirectory;
    };

    struct Output {
        // The exit status, or the negated signal number when a signal ended the child.
        std::int32_t status = 0;
        std::string stdout_;
        std::string stderr_;
        // True when the time-out struck and the child was stopped.
        bool timedOut = false;
        // True when a stream wrote more than outputLimit bytes; the rest was read and dropped.
        bool truncated = false;
    };

    // The most bytes kept of each output stream.
    static constexpr std::size_t outputLimit = 64u << 20;
    // Between the termination signal and the kill after a time-out.
    static constexpr std::chrono::seconds terminationGrace{3};

    // Starts a child and hands back its pid and the parent's pipe ends; the caller owns them.
    // Throws a SystemFailure ("Cannot start <path>: No such file or directory") when the child
    // cannot start.
    static SpawnedProcess spawn(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                const Environment& environment, const SpawnOptions& options);
    static SpawnedProcess spawn(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                const Environment& environment);

    // Runs a child to its end with standard input from the null device, reading both output
    // streams as they come, and returns its status and output. After `timeout` seconds the
    // child's group gets SIGTERM, after the grace SIGKILL. With `every`, `tick` is called after
    // each slice of that many seconds that ends with the child still running. The call returns
    // as soon as the child has ended and the bytes it wrote are read, even when a grandchild
    // still holds a pipe open. Throws when the child cannot be started; a child that fails,
    // crashes or times out is no error.
    static Output run(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                      const Environment& environment, double timeout, std::optional<double> every = std::nullopt,
                      const std::function<void()>& tick = {});
    // The same with the child's streams and working folder as the options say (standard input
    // from a pipe is closed at once, so the child reads an end of file).
    static Output run(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                      const Environment& environment, double timeout, const SpawnOptions& options);

    // A new folder "<prefix>XXXXXX" (random characters) inside `folder`, mode 0700.
    // Throws StoreError::io "Cannot create a temp folder in <folder> (errno N)".
    static std::filesystem::path makeTempDirectory(std::string_view prefix, const std::filesystem::path& folder);

private:
    static Output collect(SpawnedProcess& process, const std::filesystem::path& executable, double timeout,
                          std::optional<double> every, const std::function<void()>& tick);
};

} // namespace korvanta
