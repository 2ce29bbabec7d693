#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KORVANTA_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANTA_LEAK_CHECK 1
#endif
#endif
#ifdef KORVANTA_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace korvanta::test {

// Keeps what this thread allocates out of LeakSanitizer's count while it lives: Qt 6.4's software
// scene graph keeps a window's (and a popup's) textures past the window's end at random. Held
// first by a fixture that shows real windows, so it ends after everything else. Does nothing in a
// build without the sanitizer.
class LeakCheckPause {
public:
    LeakCheckPause() {
#ifdef KORVANTA_LEAK_CHECK
        __lsan_disable();
#endif
    }
    ~LeakCheckPause() {
#ifdef KORVANTA_LEAK_CHECK
        __lsan_enable();
#endif
    }
    LeakCheckPause(const LeakCheckPause&) = delete;
    LeakCheckPause& operator=(const LeakCheckPause&) = delete;
};

} // namespace korvanta::test
