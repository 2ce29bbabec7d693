/*
 * Passes a seal's address to ThreadSanitizer as a release or an acquire; when neither Clang's
 * feature test nor GCC's macro reports the sanitizer, both functions compile to empty bodies.
 */
#include "app/Hosts/AgentIO.hpp"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVANTA_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define KORVANTA_THREAD_SANITIZER 1
#endif

#ifdef KORVANTA_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace korvanta::app {

void AgentIO::handOver([[maybe_unused]] const void* token) {
#ifdef KORVANTA_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(token));
#endif
}

void AgentIO::takeOver([[maybe_unused]] const void* token) {
#ifdef KORVANTA_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(token));
#endif
}

} // namespace korvanta::app
