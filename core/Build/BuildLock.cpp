/*
 * Opens the lock file by path or relative to an open folder, then hands the descriptor to take,
 * which keeps it and tries the lock. Closing the descriptor in the destructor gives the lock up.
 */
#include "core/Build/BuildLock.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/Base/OpenFolder.hpp"
#include "core/Base/StoreError.hpp"

namespace korvanta {

namespace {

// Without O_CLOEXEC a started program would inherit the descriptor, and the lock would last until
// that copy closed too.
constexpr int lockFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;

} // namespace

BuildLock::BuildLock(const std::filesystem::path& folder, Open mode) {
    const std::filesystem::path file = folder / ".lock";
    take(mode == Open::creating ? ::open(file.c_str(), lockFlags | O_CREAT, 0644) : ::open(file.c_str(), lockFlags),
         file, mode);
}

BuildLock::BuildLock(const OpenFolder& folder, const std::filesystem::path& shown, Open mode) {
    take(mode == Open::creating ? ::openat(folder.fd(), ".lock", lockFlags | O_CREAT, 0644)
                                : ::openat(folder.fd(), ".lock", lockFlags),
         shown / ".lock", mode);
}

void BuildLock::take(int fd, const std::filesystem::path& file, Open mode) {
    fd_ = fd;
    if (fd_ < 0) {
        const int error = errno;
        // fd_ stays negative and busy_ false, so the caller goes on as with a free lock.
        if (mode == Open::ifPresent && error == ENOENT) {
            return;
        }
        throw StoreError::io("Cannot open " + file.string() + StoreError::errnoSuffix(error));
    }
    int result;
    do {
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    // Any failure of flock counts as busy, not just a lock held elsewhere.
    busy_ = result != 0;
}

BuildLock::~BuildLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string BuildLock::runningMessage(std::string_view direction, std::string_view set, std::string_view slug) {
    return "The " + std::string(direction) + " build of " + std::string(set) + "/" + std::string(slug) +
           " is running";
}

} // namespace korvanta
