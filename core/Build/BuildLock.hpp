#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvanta {

class OpenFolder;

// The lock a running build holds on its folder: an exclusive flock on <build folder>/.lock,
// taken without waiting. Work that must not overlap a build (removing or pruning it) takes the
// same lock the same way. The lock is held as long as the object lives.
class BuildLock {
public:
    // A build starting makes the lock file when it is missing. Other work opens it only when
    // present: a missing file means no build ever ran there, and nothing needs holding.
    enum class Open { creating, ifPresent };

    // Opens the lock file and tries the lock once. Any failure to open it (besides a missing file
    // with ifPresent) could hide a running build: it throws StoreError::io naming the file.
    // A link in the lock file's place is never followed: it fails like a file that cannot open.
    BuildLock(const std::filesystem::path& folder, Open mode);
    // The same in a build folder the caller opened; `shown` is its path for messages.
    BuildLock(const OpenFolder& folder, const std::filesystem::path& shown, Open mode);
    ~BuildLock();
    BuildLock(const BuildLock&) = delete;
    BuildLock& operator=(const BuildLock&) = delete;

    // Another holder has the lock: a build runs there, and this object holds nothing.
    bool busy() const { return busy_; }

    // "The {direction} build of {set}/{slug} is running".
    static std::string runningMessage(std::string_view direction, std::string_view set, std::string_view slug);

private:
    void take(int fd, const std::filesystem::path& file, Open mode);

    int fd_ = -1;
    bool busy_ = false;
};

} // namespace korvanta
