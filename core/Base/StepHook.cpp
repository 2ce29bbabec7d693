#include "core/Base/StepHook.hpp"

#include <atomic>

namespace korvanta {

namespace {
std::atomic<StepHook::Hook> installed{nullptr};
}

void StepHook::set(Hook hook) { installed.store(hook); }

void StepHook::reach(std::string_view step) {
    if (Hook hook = installed.load()) {
        hook(step);
    }
}

} // namespace korvanta
