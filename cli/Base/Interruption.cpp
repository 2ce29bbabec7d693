#include "cli/Base/Interruption.hpp"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "core/Process/ProcessTree.hpp"

namespace korvanta::cli {

namespace {

// Both live until the process ends: the waiting thread may use them while main's exit runs the
// destructors of statics.
std::mutex& cleanupMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::map<std::uint64_t, std::function<void()>>& cleanups() {
    static auto* table = new std::map<std::uint64_t, std::function<void()>>;
    return *table;
}

// Set once a signal has been taken, before its clean-ups start.
std::atomic<bool> taken{false};

std::uint64_t nextToken = 1;

sigset_t handledSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Every child the tool starts leads its own process group: stop each group whose leader is ours.
void stopChildren() {
    const auto self = static_cast<std::int32_t>(getpid());
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const auto pid = static_cast<std::int32_t>(std::stol(name));
        auto info = ProcessTree::info(pid);
        if (info && info->parent == self) {
            kill(-pid, SIGTERM);
            kill(pid, SIGTERM);
        }
    }
}

void waitForSignals() {
    sigset_t set = handledSignals();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    taken.store(true);
    {
        std::lock_guard<std::mutex> guard(cleanupMutex());
        for (auto it = cleanups().rbegin(); it != cleanups().rend(); ++it) {
            try {
                it->second();
            } catch (...) {
            }
        }
        stopChildren();
    }
    _exit(128 + signal);
}

} // namespace

void Interruption::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        sigset_t set = handledSignals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::thread(waitForSignals).detach();
    });
}

int Interruption::finish(int status) {
    if (!taken.load()) {
        // Held until the process is gone: a signal taken from now on waits for the exit.
        cleanupMutex().lock();
        if (!taken.load()) {
            return status;
        }
        cleanupMutex().unlock();
    }
    for (;;) {
        pause();
    }
}

Interruption::Guard Interruption::onSignal(std::function<void()> cleanup) {
    std::lock_guard<std::mutex> guard(cleanupMutex());
    std::uint64_t token = nextToken++;
    cleanups()[token] = std::move(cleanup);
    return Guard(token);
}

Interruption::Guard& Interruption::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        if (token_ != 0) {
            std::lock_guard<std::mutex> guard(cleanupMutex());
            cleanups().erase(token_);
        }
        token_ = other.token_;
        other.token_ = 0;
    }
    return *this;
}

Interruption::Guard::~Guard() {
    if (token_ != 0) {
        std::lock_guard<std::mutex> guard(cleanupMutex());
        cleanups().erase(token_);
    }
}

} // namespace korvanta::cli
