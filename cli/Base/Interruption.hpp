#pragma once

#include <cstdint>
#include <functional>

namespace korvanta::cli {

// What the tool does when SIGINT, SIGTERM or SIGHUP arrives: the registered clean-ups run
// (newest first; markers removed, a build's run status written), every other thread is held
// still (so none goes on writing once its child is gone), the children's process groups are
// stopped, and the tool exits 128 + the signal number (130, 143, 129). The signals are
// blocked in every thread and taken by one waiting thread, so clean-ups run as ordinary code.
class Interruption {
public:
    // Blocks the signals and starts the waiting thread; call first thing in main, before any
    // other thread starts. Later calls do nothing.
    static void install();

    // A registered clean-up; unregisters it when it goes.
    class Guard {
    public:
        Guard() = default;
        explicit Guard(std::uint64_t token) : token_(token) {}
        Guard(Guard&& other) noexcept : token_(other.token_) { other.token_ = 0; }
        Guard& operator=(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard();

    private:
        std::uint64_t token_ = 0;
    };

    [[nodiscard]] static Guard onSignal(std::function<void()> cleanup);

    // The status main returns. Once a signal has been taken its exit status wins: the caller
    // waits here while the clean-ups run and the waiting thread ends the process. Otherwise a
    // signal arriving from now on is left untaken, so no clean-up runs while the process exits.
    static int finish(int status);
};

} // namespace korvanta::cli
