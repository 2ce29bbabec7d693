/*
 * Owns one child process through its pid, a process descriptor and up to three pipe ends, each of
 * them -1 when absent. The optional status is the shared state: it stays empty until tryWait or
 * wait reaps the child, and once set it stops further waiting and signalling. Moving hands over
 * every field and leaves the source empty, so its destructor has nothing to close or kill.
 */
#include "core/Process/SpawnedProcess.hpp"

#include <cerrno>
#include <csignal>
#include <utility>

#include <sys/wait.h>
#include <unistd.h>

namespace korvanta {

namespace {

void closeFD(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

SpawnedProcess::SpawnedProcess(pid_t pid, int pidFD, int stdinFD, int stdoutFD, int stderrFD)
    : pid_(pid), pidFD_(pidFD), stdinFD_(stdinFD), stdoutFD_(stdoutFD), stderrFD_(stderrFD) {}

SpawnedProcess::~SpawnedProcess() { reset(); }

SpawnedProcess::SpawnedProcess(SpawnedProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidFD_(std::exchange(other.pidFD_, -1)),
      stdinFD_(std::exchange(other.stdinFD_, -1)), stdoutFD_(std::exchange(other.stdoutFD_, -1)),
      stderrFD_(std::exchange(other.stderrFD_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}

SpawnedProcess& SpawnedProcess::operator=(SpawnedProcess&& other) noexcept {
    if (this != &other) {
        reset();
        pid_ = std::exchange(other.pid_, -1);
        pidFD_ = std::exchange(other.pidFD_, -1);
        stdinFD_ = std::exchange(other.stdinFD_, -1);
        stdoutFD_ = std::exchange(other.stdoutFD_, -1);
        stderrFD_ = std::exchange(other.stderrFD_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

void SpawnedProcess::reset() noexcept {
    closeFD(stdinFD_);
    closeFD(stdoutFD_);
    closeFD(stderrFD_);
    // The pid test matters because kill with -1 would signal every process the caller may reach. A
    // child that is already reaped is skipped, since its pid may by then belong to another
    // process.
    if (pid_ > 0 && !status_) {
        ::killpg(pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        wait();
    }
    closeFD(pidFD_);
    pid_ = -1;
}

void SpawnedProcess::closeStdin() { closeFD(stdinFD_); }
void SpawnedProcess::closeStdout() { closeFD(stdoutFD_); }
void SpawnedProcess::closeStderr() { closeFD(stderrFD_); }

bool SpawnedProcess::signalGroup(int signal) {
    if (pid_ <= 0 || status_) {
        return false;
    }
    return ::killpg(pid_, signal) == 0;
}

std::int32_t SpawnedProcess::exitStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    // Exit code 3 gives 3, while death by SIGKILL (signal 9) gives -9.
    if (WIFSIGNALED(waitStatus)) {
        return -WTERMSIG(waitStatus);
    }
    return waitStatus;
}

std::optional<std::int32_t> SpawnedProcess::tryWait() {
    if (status_ || pid_ <= 0) {
        return status_;
    }
    int waitStatus = 0;
    pid_t result;
    do {
        result = ::waitpid(pid_, &waitStatus, WNOHANG);
    } while (result < 0 && errno == EINTR);
    // With WNOHANG a result of 0 means the child is still running, so status_ stays empty and a
    // later call asks again.
    if (result == pid_) {
        status_ = exitStatus(waitStatus);
    } else if (result < 0) {
        // Someone else reaped it (SIGCHLD ignored): it has ended, its status is lost.
        status_ = -1;
    }
    return status_;
}

std::int32_t SpawnedProcess::wait() {
    if (status_ || pid_ <= 0) {
        return status_.value_or(-1);
    }
    int waitStatus = 0;
    pid_t result;
    do {
        result = ::waitpid(pid_, &waitStatus, 0);
    } while (result < 0 && errno == EINTR);
    // A failed waitpid is stored as -1, so later calls return at once.
    status_ = result == pid_ ? exitStatus(waitStatus) : -1;
    return *status_;
}

} // namespace korvanta
