#include "core/Base/FileBytes.hpp"
#include "core/Base/ErrorText.hpp"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvanta {

std::optional<std::string> FileBytes::readAll(int fd, int* error) {
    std::string bytes;
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (error) {
                *error = errno;
            }
            return std::nullopt;
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> FileBytes::read(const std::filesystem::path& path, int* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) {
            *error = errno;
        }
        return std::nullopt;
    }
    auto bytes = readAll(fd, error);
    ::close(fd);
    return bytes;
}

namespace {

// The capped read of readRecord on a descriptor just opened (or -1 with errno set).
std::optional<std::string> readOpenedRecord(int fd, std::size_t cap, std::string* reason) {
    auto fail = [&](std::string why) -> std::optional<std::string> {
        if (reason) {
            *reason = std::move(why);
        }
        return std::nullopt;
    };
    if (fd < 0) {
        return fail(ErrorText::of(errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return fail(ErrorText::of(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return fail("it is not a regular file");
    }
    std::string tooLarge = "it holds more than " + std::to_string(cap) + " bytes";
    if (info.st_size > 0 && static_cast<std::uint64_t>(info.st_size) > cap) {
        return fail(tooLarge);
    }
    std::string bytes;
    if (info.st_size > 0) {
        // A record is replaced whole, never written in place: the size it has now is all there is,
        // and one read of it needs no second one to meet the end.
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return fail(ErrorText::of(errno));
            }
            if (got == 0) {
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        bytes.resize(filled);
        return bytes;
    }
    // Files of /proc claim a size of 0 and may yield without end: the cap counts what arrives.
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(ErrorText::of(errno));
        }
        if (got == 0) {
            return bytes;
        }
        if (bytes.size() + static_cast<std::size_t>(got) > cap) {
            return fail(tooLarge);
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

} // namespace

std::optional<std::string> FileBytes::readRecord(const std::filesystem::path& path, std::size_t cap,
                                                 std::string* reason) {
    return readOpenedRecord(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY), cap, reason);
}

std::optional<std::string> FileBytes::readRecordAt(int folder, const std::string& name, std::size_t cap,
                                                   std::string* reason) {
    return readOpenedRecord(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW),
                            cap, reason);
}

std::optional<std::string> FileBytes::readRecordBeneath(int folder, const std::string& relative, std::size_t cap,
                                                       std::string* reason) {
    return readOpenedRecord(::openat(folder, relative.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY), cap,
                            reason);
}

std::optional<std::string> FileBytes::readRegular(const std::filesystem::path& path) {
    return readRecord(path, recordCap, nullptr);
}

} // namespace korvanta
