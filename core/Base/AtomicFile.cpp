#include "core/Base/AtomicFile.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Base/DiskFlush.hpp"
#include "core/Base/ErrorText.hpp"
#include "core/Base/OpenFolder.hpp"
#include "core/Base/StepHook.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Base/UUID.hpp"

namespace korvanta {

namespace fs = std::filesystem;

AtomicFile::Link AtomicFile::link = ::linkat;
AtomicFile::Write AtomicFile::writeBytes = ::write;

namespace {

int writeAll(int fd, const char* at, std::size_t left) {
    while (left > 0) {
        ssize_t written = AtomicFile::writeBytes(fd, at, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

int copyAll(int from, int to) {
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        if (int error = writeAll(to, buffer, static_cast<std::size_t>(got)); error != 0) {
            return error;
        }
    }
}

OpenFolder parentOf(const fs::path& target) {
    fs::path parent = target.parent_path();
    if (parent.empty()) {
        parent = ".";
    }
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        throw StoreError::io("Cannot create " + AtomicFile::temporaryPath(target).string() +
                             StoreError::errnoSuffix(error));
    }
    return OpenFolder(fd);
}

} // namespace

std::string AtomicFile::temporaryName(std::string_view name) {
    return "." + std::string(name) + "." + UUID::make() + ".tmp";
}

fs::path AtomicFile::temporaryPath(const fs::path& target) {
    return target.parent_path() / temporaryName(target.filename().string());
}

void AtomicFile::write(std::string_view data, const fs::path& target, mode_t mode, Flush flush) {
    OpenFolder folder = parentOf(target);
    writeAt(data, folder, target.filename().string(), target, mode, flush);
}

void AtomicFile::writeAt(std::string_view data, const OpenFolder& folder, std::string_view name,
                         const fs::path& shown, mode_t mode, Flush flush) {
    std::string temporary = temporaryName(name);
    fs::path shownTemporary = shown.parent_path() / temporary;
    int fd = ::openat(folder.fd(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        int error = errno;
        throw StoreError::io("Cannot create " + shownTemporary.string() + StoreError::errnoSuffix(error));
    }
    StepHook::reach("atomicFile.created");
    int writeError = writeAll(fd, data.data(), data.size());
    // The bytes reach the disk before the name does: a power cut leaves the old file or the new.
    if (writeError == 0 && flush == Flush::itself) {
        writeError = DiskFlush::data(fd);
    }
    ::close(fd);
    if (writeError != 0) {
        ::unlinkat(folder.fd(), temporary.c_str(), 0);
        throw StoreError::io("Cannot write " + shownTemporary.string() + StoreError::errnoSuffix(writeError));
    }
    StepHook::reach("atomicFile.written");
    if (::renameat(folder.fd(), temporary.c_str(), folder.fd(), std::string(name).c_str()) != 0) {
        int error = errno;
        ::unlinkat(folder.fd(), temporary.c_str(), 0);
        throw StoreError::io("Cannot rename " + shownTemporary.string() + " to " + shown.string() +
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
                             ErrorText::of(copyError));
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

void AtomicFile::placeAt(const fs::path& source, const OpenFolder& folder, std::string_view name,
                         const fs::path& shown) {
    std::string target(name);
    struct stat info {};
    if (::lstat(source.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        if (link(AT_FDCWD, source.c_str(), folder.fd(), target.c_str(), 0) == 0) {
            return;
        }
        int error = errno;
        // Another volume, a file system without hard links or a file the caller may not link:
        // the content is copied instead. Anything else fails.
        if (error != EXDEV && error != EPERM && error != EMLINK && error != ENOTSUP && error != EOPNOTSUPP) {
            throw StoreError::io("Cannot move " + source.string() + " to " + shown.string() +
                                 StoreError::errnoSuffix(error));
        }
    }
    int in = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0 || ::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        int openError = in < 0 ? errno : EINVAL;
        if (in >= 0) {
            ::close(in);
        }
        throw StoreError::io("Cannot copy " + source.string() + " to " + shown.string() +
                             StoreError::errnoSuffix(openError));
    }
    std::string temporary = temporaryName(name);
    fs::path shownTemporary = shown.parent_path() / temporary;
    int out = ::openat(folder.fd(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                       info.st_mode & 0777);
    if (out < 0) {
        int openError = errno;
        ::close(in);
        throw StoreError::io("Cannot create " + shownTemporary.string() + StoreError::errnoSuffix(openError));
    }
    int copyError = copyAll(in, out);
    ::close(in);
    if (::close(out) != 0 && copyError == 0) {
        copyError = errno;
    }
    if (copyError != 0) {
        ::unlinkat(folder.fd(), temporary.c_str(), 0);
        throw StoreError::io("Cannot copy " + source.string() + " to " + shownTemporary.string() +
                             StoreError::errnoSuffix(copyError));
    }
    if (::renameat(folder.fd(), temporary.c_str(), folder.fd(), target.c_str()) != 0) {
        int renameError = errno;
        ::unlinkat(folder.fd(), temporary.c_str(), 0);
        throw StoreError::io("Cannot rename " + shownTemporary.string() + " to " + shown.string() +
                             StoreError::errnoSuffix(renameError));
    }
}

} // namespace korvanta
