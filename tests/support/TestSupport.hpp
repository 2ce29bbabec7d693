#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvanta::test {

// Whether this build runs under ThreadSanitizer (whose shadow memory a memory measure allows for).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVANTA_TEST_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define KORVANTA_TEST_TSAN 1
#endif
#ifdef KORVANTA_TEST_TSAN
inline constexpr bool underThreadSanitizer = true;
#else
inline constexpr bool underThreadSanitizer = false;
#endif

// A fresh temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the lifetime of the object (unset when value is null).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool hadValue_ = false;
    std::string oldValue_;
};

// A real second process (tests/helpers/lock_holder) holding an flock on a file for a while.
// The constructor returns once the lock is held; the destructor waits for the process to end.
class HeldLock {
public:
    HeldLock(const std::filesystem::path& file, int milliseconds, bool shared = false);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    void* pipe_ = nullptr;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view data);
// A program the test build made in tests/helpers.
std::filesystem::path helperPath(std::string_view name);
// A folder of the build tree (build/.../test-output/<folder>) where tests leave pictures and other
// results for a person to look at; made when missing, never cleaned by the tests.
std::filesystem::path outputPath(std::string_view folder);
// A file under tests/fixtures in the source tree.
std::filesystem::path fixturePath(std::string_view relative);

} // namespace korvanta::test
