#pragma once

#include <cstdint>
#include <optional>

#include <sys/types.h>

namespace korvanta {

// A started child process and the parent's ends of its pipes (Subprocess::spawn makes it).
// The child leads its own process group. Every descriptor here is close-on-exec.
// Move-only. Destroying one whose child has not been reaped kills the child's group and reaps
// it, so no zombie is left behind; call wait() first to let a child finish on its own.
class SpawnedProcess {
public:
    SpawnedProcess() = default;
    SpawnedProcess(pid_t pid, int pidFD, int stdinFD, int stdoutFD, int stderrFD);
    ~SpawnedProcess();
    SpawnedProcess(SpawnedProcess&& other) noexcept;
    SpawnedProcess& operator=(SpawnedProcess&& other) noexcept;
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    pid_t pid() const { return pid_; }
    // A descriptor that becomes readable when the child ends (-1 when the kernel offers none).
    int pidFD() const { return pidFD_; }
    // The write end of the child's standard input, or -1 when it reads the null device.
    int stdinFD() const { return stdinFD_; }
    // The read ends of the child's output pipes, or -1.
    int stdoutFD() const { return stdoutFD_; }
    int stderrFD() const { return stderrFD_; }

    void closeStdin();
    void closeStdout();
    void closeStderr();

    // Sends a signal to the child's whole process group; false once the child is reaped.
    bool signalGroup(int signal);

    // The exit status when the child has ended (and reaps it), else nothing; never blocks.
    std::optional<std::int32_t> tryWait();
    // Blocks until the child ends and returns its exit status.
    std::int32_t wait();
    // The status once reaped.
    std::optional<std::int32_t> status() const { return status_; }

    // The exit status, or the negated signal number when a signal ended the child.
    static std::int32_t exitStatus(int waitStatus);

private:
    void reset() noexcept;

    pid_t pid_ = -1;
    int pidFD_ = -1;
    int stdinFD_ = -1;
    int stdoutFD_ = -1;
    int stderrFD_ = -1;
    std::optional<std::int32_t> status_;
};

} // namespace korvanta
