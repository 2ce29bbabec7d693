#pragma once

namespace korvanta::cli {

// What the tool's exit status tells its caller.
enum class ExitCode : int {
    done = 0,         // done (a build stopped where it was asked to stop)
    failed = 1,       // a store, file, render, fit or package error; the message is the last line of stderr
    usage = 2,        // unknown command or option, bad value, invalid id, missing prompt or plan
    invalidPlan = 3,  // the layer plan is not valid (every problem printed)
    limit = 4,        // a render usage limit; the message is the limit's sentence
    unavailable = 5,  // the image provider cannot be used as configured
    paused = 75,      // the time budget ran out between steps; the same command continues
    interrupted = 130, // stopped by SIGINT
    terminated = 143,  // stopped by SIGTERM
};

constexpr int code(ExitCode exit) { return static_cast<int>(exit); }

} // namespace korvanta::cli
