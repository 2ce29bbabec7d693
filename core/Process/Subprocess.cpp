/*
 * Starts child processes with posix_spawn and, for the run functions, collects their output until
 * they end. A spawn builds file actions and attributes first, starts the child, then moves the
 * parent's pipe ends into a SpawnedProcess. The run functions pass that object to collect, whose
 * single poll loop watches both output pipes and the child's end while it also handles the
 * time-out, the kill and the ticks. Helper structs release descriptors and spawn objects when an
 * exception leaves a function early.
 */
#include "core/Process/Subprocess.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/Base/StoreError.hpp"
#include "core/Base/SystemFailure.hpp"

namespace korvanta {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Owns descriptors until they are handed over.
struct FDPair {
    int fd[2] = {-1, -1};
    ~FDPair() {
        for (int& one : fd) {
            if (one >= 0) {
                ::close(one);
            }
        }
    }
    // Leaves -1 behind, so the destructor skips the end that was handed over. An end that never
    // existed is also returned as -1.
    int take(int index) { return std::exchange(fd[index], -1); }
};

// A pipe whose ends are close-on-exec and not among 0–2 (so dup2 onto a standard stream
// always produces a fresh inheritable descriptor).
void makePipe(FDPair& pair) {
    if (::pipe2(pair.fd, O_CLOEXEC) != 0) {
        throw SystemFailure(errno, "Cannot create a pipe");
    }
    for (int& one : pair.fd) {
        if (one <= 2) {
            // The 3 is the lowest number the duplicate may get. If a later step throws, the pair's
            // destructor closes whatever is stored in it by then.
            int moved = ::fcntl(one, F_DUPFD_CLOEXEC, 3);
            if (moved < 0) {
                throw SystemFailure(errno, "Cannot create a pipe");
            }
            ::close(one);
            one = moved;
        }
    }
}

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { ::posix_spawn_file_actions_init(&actions); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { ::posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes); }
};

// The posix_spawn family returns its error number instead of setting errno, so the result itself
// goes into the exception.
void check(int result, const char* what) {
    if (result != 0) {
        throw SystemFailure(result, what);
    }
}

// Only records what the child will do; nothing is redirected until posix_spawn runs. A child that
// reads gets end 0 and the parent keeps end 1, and for output it is the other way round. With the
// null device the pair stays at -1, which later becomes the descriptor reported to the caller.
void connect(FileActions& actions, Subprocess::Stream stream, FDPair& pipe, int target, bool childReads) {
    if (stream == Subprocess::Stream::pipe) {
        makePipe(pipe);
        check(::posix_spawn_file_actions_adddup2(&actions.actions, pipe.fd[childReads ? 0 : 1], target),
              "Cannot prepare a child process");
    } else {
        check(::posix_spawn_file_actions_addopen(&actions.actions, target, "/dev/null",
                                                 childReads ? O_RDONLY : O_WRONLY, 0),
              "Cannot prepare a child process");
    }
}

// A result of -1 is not an error: collect then notices the end of the child by polling.
int openPidFD(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd >= 0 ? static_cast<int>(fd) : -1;
#else
    (void)pid;
    return -1;
#endif
}

Clock::duration seconds(double value) {
    // Infinity becomes 100 years, while NaN, zero and negative values become zero, because NaN > 0
    // is false. The cap on finite values keeps the conversion to clock ticks from overflowing: in
    // nanoseconds 100 years is about 3.2e18, and a signed 64-bit count ends near 9.2e18.
    if (!std::isfinite(value) || value <= 0) {
        return value > 0 ? std::chrono::hours(24 * 365 * 100) : Clock::duration::zero();
    }
    value = std::min(value, 100.0 * 365 * 24 * 3600);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

// One output stream being collected.
struct Collector {
    int fd = -1;
    std::string* bytes = nullptr;
    bool* truncated = nullptr;

    // Reads what is there now. Returns false once the stream is finished (end or error).
    bool readAvailable(std::size_t budget) {
        std::array<char, 65536> buffer;
        std::size_t drained = 0;
        // The budget is tested between reads, so the total can pass it by just under one buffer.
        while (drained < budget) {
            ssize_t count = ::read(fd, buffer.data(), buffer.size());
            if (count > 0) {
                drained += static_cast<std::size_t>(count);
                // Bytes past the limit are still read, because a full pipe would block the child.
                // With 864 bytes of room, a read of 4096 keeps 864, drops 3232 and sets the flag.
                // The inner min keeps the unsigned subtraction from wrapping.
                std::size_t room = Subprocess::outputLimit - std::min(Subprocess::outputLimit, bytes->size());
                std::size_t keep = std::min(room, static_cast<std::size_t>(count));
                bytes->append(buffer.data(), keep);
                if (keep < static_cast<std::size_t>(count)) {
                    *truncated = true;
                }
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return true;
            }
            return false; // end of stream or an error
        }
        return true;
    }
};

int pollMilliseconds(Clock::time_point now, std::optional<Clock::time_point> wake, bool canSeeExit) {
    long long ms = -1;
    if (wake) {
        // Rounded up, so that poll does not return just before the wake time and spin with a zero
        // wait: 0.4 ms left becomes 1. A time already past becomes 0, and no wake time leaves -1,
        // which poll takes as waiting without limit.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
        ms = std::clamp<long long>(left, 0, INT_MAX);
    }
    if (!canSeeExit) {
        // Without a process descriptor the end of the child is noticed by polling.
        ms = ms < 0 ? 10 : std::min<long long>(ms, 10);
    }
    return static_cast<int>(ms);
}

} // namespace

SpawnedProcess Subprocess::spawn(const fs::path& executable, const std::vector<std::string>& arguments,
                                 const Environment& environment, const SpawnOptions& options) {
    // Declared first so that any throw below closes both ends of each pipe.
    FDPair in, out, err;
    FileActions actions;
    // The child performs the file actions in the order they are added. Closing everything from 3
    // upwards must stay last, because the pipe ends sit there until they are duplicated onto 0, 1
    // and 2.
    connect(actions, options.stdinStream, in, STDIN_FILENO, true);
    connect(actions, options.stdoutStream, out, STDOUT_FILENO, false);
    connect(actions, options.stderrStream, err, STDERR_FILENO, false);
    // This happens before the program is executed, so a relative executable path is resolved
    // against the new folder.
    if (options.workingDirectory) {
        check(::posix_spawn_file_actions_addchdir_np(&actions.actions, options.workingDirectory->c_str()),
              "Cannot prepare a child process");
    }
    // Whatever else is open in this process (a library's descriptor opened without
    // close-on-exec, another thread's) stays out of the child.
    check(::posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3), "Cannot prepare a child process");

    SpawnAttributes attributes;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // glibc keeps its two internal real-time signals out of sigfillset and, unless asked,
    // leaves them ignored in the child; ask for their defaults too, bit by bit.
    for (int signal = SIGRTMIN - 2; signal < SIGRTMIN; ++signal) {
        if (signal > 0) {
            auto* words = reinterpret_cast<unsigned long*>(&all);
            constexpr int bits = 8 * sizeof(unsigned long);
            // Signal n is bit n - 1 of the set. With SIGRTMIN at 34 and 64-bit words, signal 33
            // sets bit 32 of word 0.
            words[(signal - 1) / bits] |= 1UL << ((signal - 1) % bits);
        }
    }
    check(::posix_spawnattr_setflags(&attributes.attributes,
                                     POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
          "Cannot prepare a child process");
    // Group 0 means a new group whose id is the child's own pid, which is why signalGroup can pass
    // the pid to killpg.
    check(::posix_spawnattr_setpgroup(&attributes.attributes, 0), "Cannot prepare a child process");
    check(::posix_spawnattr_setsigmask(&attributes.attributes, &none), "Cannot prepare a child process");
    check(::posix_spawnattr_setsigdefault(&attributes.attributes, &all), "Cannot prepare a child process");

    std::string path = executable.string();
    std::vector<char*> argv;
    argv.push_back(path.data());
    // posix_spawn wants mutable char pointers, so the strings are copied. The copies are complete
    // before their addresses are taken and must outlive the call; growing the vector afterwards
    // could leave argv dangling.
    std::vector<std::string> argumentCopies(arguments);
    for (auto& argument : argumentCopies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // API keys of the image providers never reach a child (nor anything it starts).
    Environment childEnvironment = environment;
    std::erase_if(childEnvironment, [](const auto& entry) {
        const std::string& name = entry.first;
        // The prefix has 9 characters and the suffix 8, so a length above 17 demands at least one
        // character between them: KORVANTA_X_API_KEY (18) is removed.
        return name.size() > 17 && name.rfind("KORVANTA_", 0) == 0 && name.ends_with("_API_KEY");
    });
    std::vector<std::string> environmentCopies = environmentStrings(childEnvironment);
    std::vector<char*> envp;
    for (auto& entry : environmentCopies) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    pid_t pid = -1;
    int result = ::posix_spawn(&pid, path.c_str(), &actions.actions, &attributes.attributes, argv.data(), envp.data());
    if (result != 0) {
        throw SystemFailure(result, "Cannot start " + path);
    }
    // The child's ends close here; the parent keeps its own.
    int stdinFD = in.take(1);
    int stdoutFD = out.take(0);
    int stderrFD = err.take(0);
    return SpawnedProcess(pid, openPidFD(pid), stdinFD, stdoutFD, stderrFD);
}

SpawnedProcess Subprocess::spawn(const fs::path& executable, const std::vector<std::string>& arguments,
                                 const Environment& environment) {
    return spawn(executable, arguments, environment, SpawnOptions{});
}

Subprocess::Output Subprocess::run(const fs::path& executable, const std::vector<std::string>& arguments,
                                   const Environment& environment, double timeout, const SpawnOptions& options) {
    // Both outputs are forced to pipes, whatever the options say, because collect reads from both
    // descriptors.
    SpawnOptions streams = options;
    streams.stdoutStream = Stream::pipe;
    streams.stderrStream = Stream::pipe;
    SpawnedProcess process = spawn(executable, arguments, environment, streams);
    process.closeStdin();
    return collect(process, executable, timeout, std::nullopt, {});
}

Subprocess::Output Subprocess::run(const fs::path& executable, const std::vector<std::string>& arguments,
                                   const Environment& environment, double timeout, std::optional<double> every,
                                   const std::function<void()>& tick) {
    SpawnedProcess process = spawn(executable, arguments, environment);
    return collect(process, executable, timeout, every, tick);
}

Subprocess::Output Subprocess::collect(SpawnedProcess& process, const fs::path& executable, double timeout,
                                       std::optional<double> every, const std::function<void()>& tick) {
    Output output;

    Collector streams[2] = {{process.stdoutFD(), &output.stdout_, &output.truncated},
                            {process.stderrFD(), &output.stderr_, &output.truncated}};
    // Non-blocking reads let readAvailable stop when a pipe is empty; otherwise it could hang
    // while a process still holds the write end.
    for (auto& stream : streams) {
        ::fcntl(stream.fd, F_SETFL, ::fcntl(stream.fd, F_GETFL) | O_NONBLOCK);
    }
    bool open[2] = {true, true};

    const auto start = Clock::now();
    // A time-out of zero or less puts the deadline at the start, so a child still running on the
    // first pass gets SIGTERM at once.
    const auto deadline = start + seconds(timeout);
    std::optional<Clock::duration> slice;
    if (every && std::isfinite(*every) && *every > 0) {
        // The 1 ms floor keeps the slice from rounding down to zero, which would make the loop
        // that advances nextTick endless.
        slice = std::max<Clock::duration>(seconds(*every), std::chrono::milliseconds(1));
    }
    std::optional<Clock::time_point> nextTick;
    if (slice) {
        nextTick = start + *slice;
    }
    std::optional<Clock::time_point> killAt;
    bool killed = false;
    const bool canSeeExit = process.pidFD() >= 0;

    // The loop ends only when the child is reaped, not when its pipes close, since a child may
    // close its output and run on.
    while (!process.tryWait()) {
        auto now = Clock::now();
        // killAt doubles as the mark that the time-out has struck: it makes SIGTERM go out once
        // and stops the ticks.
        if (!killAt && now >= deadline) {
            output.timedOut = true;
            process.signalGroup(SIGTERM);
            killAt = now + terminationGrace;
        }
        if (killAt && !killed && now >= *killAt) {
            process.signalGroup(SIGKILL);
            killed = true;
        }
        if (nextTick && !killAt && now >= *nextTick) {
            if (tick) {
                tick();
            }
            // Missed slices are skipped, not made up. With slices of 1 s, a tick due at 2 s and
            // now at 4.5 s, tick runs once and the next is due at 5 s.
            while (*nextTick <= now) {
                *nextTick += *slice;
            }
        }

        // Once SIGKILL has been sent there is nothing left to time, so wake stays empty.
        std::optional<Clock::time_point> wake;
        if (!killAt) {
            wake = nextTick ? std::min(deadline, *nextTick) : deadline;
        } else if (!killed) {
            wake = *killAt;
        }

        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        int index[2] = {-1, -1};
        for (int i = 0; i < 2; ++i) {
            // A finished stream is left out, because poll would report its hang-up again at once
            // and the loop would spin. index records where each remaining stream landed in fds.
            if (open[i]) {
                index[i] = static_cast<int>(count);
                fds[count++] = {streams[i].fd, POLLIN, 0};
            }
        }
        if (canSeeExit) {
            fds[count++] = {process.pidFD(), POLLIN, 0};
        }
        int ready = ::poll(fds.data(), count, pollMilliseconds(Clock::now(), wake, canSeeExit));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            // The caller's SpawnedProcess is destroyed as the exception unwinds, which kills and
            // reaps the child.
            throw SystemFailure(errno, "Cannot wait for " + executable.string());
        }
        for (int i = 0; i < 2; ++i) {
            if (index[i] >= 0 && (fds[index[i]].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
                // The budget of 1 MiB per pass brings the loop back to the deadline and tick
                // checks even when a child writes without pause. A hang-up also leads here, since
                // unread bytes may remain.
                open[i] = streams[i].readAvailable(1u << 20);
            }
        }
    }

    // The child has ended: take what it left in the pipes, but do not wait for a grandchild
    // that still holds them open. A pipe holds at most its capacity, so that bounds the read.
    for (int i = 0; i < 2; ++i) {
        if (open[i]) {
            int capacity = ::fcntl(streams[i].fd, F_GETPIPE_SZ);
            streams[i].readAvailable(capacity > 0 ? static_cast<std::size_t>(capacity) : (1u << 20));
        }
    }
    output.status = *process.status();
    return output;
}

fs::path Subprocess::makeTempDirectory(std::string_view prefix, const fs::path& folder) {
    std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp writes the chosen name over the X characters, so it needs a mutable, null-terminated
    // buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
        throw StoreError::io("Cannot create a temp folder in " + folder.string() + StoreError::errnoSuffix(errno));
    }
    return fs::path(buffer.data());
}

} // namespace korvanta
