#include "core/Base/AtomicFile.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "core/Base/StoreError.hpp"
#include "core/Base/UUID.hpp"

namespace korvanta {

namespace fs = std::filesystem;

fs::path AtomicFile::temporaryPath(const fs::path& target) {
    return target.parent_path() / ("." + target.filename().string() + "." + UUID::make() + ".tmp");
}

void AtomicFile::write(std::string_view data, const fs::path& target, mode_t mode) {
    fs::path temporary = temporaryPath(target);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        int error = errno;
        throw StoreError::io("Cannot create " + temporary.string() + StoreError::errnoSuffix(error));
    }
    const char* at = data.data();
    std::size_t left = data.size();
    int writeError = 0;
    while (left > 0) {
        ssize_t written = ::write(fd, at, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            writeError = errno;
            break;
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(fd);
    if (writeError != 0) {
        ::unlink(temporary.c_str());
        throw StoreError::io("Cannot write " + temporary.string() + StoreError::errnoSuffix(writeError));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        throw StoreError::io("Cannot rename " + temporary.string() + " to " + target.string() +
                             StoreError::errnoSuffix(error));
    }
}

void AtomicFile::move(const fs::path& source, const fs::path& destination) {
    if (::rename(source.c_str(), destination.c_str()) == 0) {
        return;
    }
    int error = errno;
    if (error != EXDEV) {
        throw StoreError::io("Cannot move " + source.string() + " to " + destination.string() +
                             StoreError::errnoSuffix(error));
    }
    fs::path temporary = temporaryPath(destination);
    std::error_code copyError;
    fs::copy(source, temporary, fs::copy_options::recursive | fs::copy_options::copy_symlinks, copyError);
    if (copyError) {
        throw StoreError::io("Cannot copy " + source.string() + " to " + temporary.string() + ": " +
                             copyError.message());
    }
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        int renameError = errno;
        std::error_code ignored;
        fs::remove_all(temporary, ignored);
        throw StoreError::io("Cannot rename " + temporary.string() + " to " + destination.string() +
                             StoreError::errnoSuffix(renameError));
    }
    std::error_code ignored;
    fs::remove_all(source, ignored);
}

} // namespace korvanta
