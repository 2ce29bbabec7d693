#include "HostileFiles.hpp"

#include <cstring>
#include <string>
#include <stdexcept>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "TestSupport.hpp"

namespace korvanta::test {

namespace fs = std::filesystem;

const std::vector<Hostile>& hostileKinds() {
    static const std::vector<Hostile> kinds{Hostile::fifo, Hostile::socket, Hostile::link, Hostile::sparse};
    return kinds;
}

const char* name(Hostile kind) {
    switch (kind) {
    case Hostile::fifo:
        return "a FIFO";
    case Hostile::socket:
        return "a socket";
    case Hostile::link:
        return "a link";
    case Hostile::sparse:
        return "a 1 GB sparse file";
    }
    return "?";
}

void plant(const fs::path& path, Hostile kind, const fs::path& linkTarget) {
    fs::create_directories(path.parent_path());
    switch (kind) {
    case Hostile::fifo:
        if (::mkfifo(path.c_str(), 0600) != 0) {
            throw std::runtime_error("mkfifo " + path.string() + ": " + std::strerror(errno));
        }
        return;
    case Hostile::socket: {
        // The socket file stays after its descriptor closes; opening it fails (ENXIO).
        // Bound through its folder's descriptor, so a folder deep in a long TMPDIR still fits the
        // address's 108 bytes.
        const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
            throw std::runtime_error("open " + path.parent_path().string() + ": " + std::strerror(errno));
        }
        const std::string through =
            "/proc/self/fd/" + std::to_string(folder) + "/" + path.filename().string();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (through.size() >= sizeof address.sun_path) {
            ::close(fd);
            ::close(folder);
            throw std::runtime_error("socket name too long: " + path.string());
        }
        std::strncpy(address.sun_path, through.c_str(), sizeof address.sun_path - 1);
        const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::close(fd);
        ::close(folder);
        if (bound != 0) {
            throw std::runtime_error("bind " + path.string() + ": " + std::strerror(errno));
        }
        return;
    }
    case Hostile::link:
        fs::create_symlink(linkTarget, path);
        return;
    case Hostile::sparse:
        writeFile(path, "");
        fs::resize_file(path, 1ull << 30);
        return;
    }
}

} // namespace korvanta::test
