#pragma once

namespace korvanta::agent {

// When an idle chat's agent process may be stopped.
struct ChatRetirement {
    // Idle, no renders running, and not shown in a window that is still open.
    static bool shouldRetire(bool idle, bool onScreen, bool hasRenders, bool homeAttached) {
        return idle && !hasRenders && !(onScreen && homeAttached);
    }
};

} // namespace korvanta::agent
