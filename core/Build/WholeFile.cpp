/*
 * Reads a file into memory in blocks of up to 16 KiB until read reports the end.
 */
#include "core/Build/WholeFile.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace korvanta {

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[16384];
    while (true) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // A signal can interrupt read before it delivers data; trying again keeps that from
            // passing for an unreadable file.
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

} // namespace korvanta
