#include "core/Build/BuildLock.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/Base/StoreError.hpp"

namespace korvanta {

BuildLock::BuildLock(const std::filesystem::path& folder, Open mode) {
    const std::filesystem::path file = folder / ".lock";
    fd_ = mode == Open::creating ? ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)
                                 : ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        if (mode == Open::ifPresent && error == ENOENT) {
            return;
        }
        throw StoreError::io("Cannot open " + file.string() + StoreError::errnoSuffix(error));
    }
    int result;
    do {
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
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
