#include "cli/Base/Interruption.hpp"

#include <csignal>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvanta::cli {
namespace {

// Runs `body` in a forked child and gives its exit status (-1 for a death by signal).
template <typename Body>
int exitStatusOf(Body body) {
    const pid_t child = fork();
    if (child == 0) {
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return -2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Interruption, ASignalTakenBeforeTheCommandEndsGivesTheSignalsStatus) {
    // The command's own failure (say, a child it waited for died of the same signal) must not
    // overtake the clean-ups and the 128 + signal exit.
    const int status = exitStatusOf([] {
        Interruption::install();
        int ready[2];
        if (pipe(ready) != 0) {
            return 90;
        }
        auto guard = Interruption::onSignal([&ready] {
            char byte = 1;
            (void)!write(ready[1], &byte, 1);
            usleep(200 * 1000);
        });
        kill(getpid(), SIGTERM);
        char byte = 0;
        if (read(ready[0], &byte, 1) != 1) {
            return 91;
        }
        return Interruption::finish(1);
    });
    EXPECT_EQ(status, 128 + SIGTERM);
}

TEST(Interruption, WithoutASignalTheCommandsStatusStands) {
    const int status = exitStatusOf([] {
        Interruption::install();
        return Interruption::finish(3);
    });
    EXPECT_EQ(status, 3);
}

} // namespace
} // namespace korvanta::cli
