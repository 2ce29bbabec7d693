#include "cli/Base/Interruption.hpp"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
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

// The numeric entries of a /proc folder.
std::vector<std::int32_t> numberedEntries(const char* folder) {
    std::vector<std::int32_t> numbers;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!name.empty() && name.size() < 10 && name.find_first_not_of("0123456789") == std::string::npos) {
            numbers.push_back(static_cast<std::int32_t>(std::stol(name)));
        }
    }
    return numbers;
}

// Every child the tool starts leads its own process group.
std::vector<std::int32_t> children() {
    const auto self = static_cast<std::int32_t>(getpid());
    std::vector<std::int32_t> found;
    for (std::int32_t pid : numberedEntries("/proc")) {
        auto info = ProcessTree::info(pid);
        if (info && info->parent == self) {
            found.push_back(pid);
        }
    }
    return found;
}

// The signal that holds every other thread still while the tool ends: a thread that woke once its
// child was stopped would otherwise go on and write (a render's failure word, half written when
// the process ends) after the clean-ups.
int parkSignal() {
    return SIGRTMIN + 2;
}

std::atomic<int> parkedThreads{0};

void park(int) {
    parkedThreads.fetch_add(1);
    for (;;) {
        pause();
    }
}

// Holds every other thread of the process in `park`, waiting a moment at most for them to get
// there. Nothing after this may allocate or lock: a parked thread may hold the lock.
void parkOtherThreads() {
    const auto self = static_cast<std::int32_t>(syscall(SYS_gettid));
    const auto pid = static_cast<std::int32_t>(getpid());
    int sent = 0;
    for (std::int32_t thread : numberedEntries("/proc/self/task")) {
        if (thread != self && syscall(SYS_tgkill, pid, thread, parkSignal()) == 0) {
            ++sent;
        }
    }
    const timespec pauseBetween{0, 1'000'000};
    for (int waited = 0; parkedThreads.load() < sent && waited < 500; ++waited) {
        nanosleep(&pauseBetween, nullptr);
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
        const std::vector<std::int32_t> stopping = children();
        parkOtherThreads();
        for (std::int32_t child : stopping) {
            kill(-child, SIGTERM);
            kill(child, SIGTERM);
        }
    }
    _exit(128 + signal);
}

} // namespace

void Interruption::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction parking {};
        parking.sa_handler = park;
        sigfillset(&parking.sa_mask);
        sigaction(parkSignal(), &parking, nullptr);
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
