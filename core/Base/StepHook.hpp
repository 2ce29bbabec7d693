#pragma once

#include <string_view>

namespace korvanta {

// Named points between the steps of the store's multi-file changes. A program may set one hook
// that every point calls with its name; the store's crash tests stop a child process there.
// Without a hook a point costs one atomic load.
class StepHook {
public:
    using Hook = void (*)(std::string_view step);
    static void set(Hook hook);
    static void reach(std::string_view step);
};

} // namespace korvanta
