#include "agent/Keys/KeyPeerProbe.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

namespace korvanta::agent {

namespace {

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

std::string procPath(pid_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

// The whole of a /proc file (they report no size); none when it cannot be read.
std::optional<std::string> readWhole(const std::string& path, std::size_t cap = 1 << 20) {
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < cap) {
        ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// TracerPid of /proc/<pid>/status: true when not 0, or when it cannot be told.
bool isTraced(pid_t pid) {
    auto status = readWhole(procPath(pid, "status"));
    if (!status) {
        return true;
    }
    std::string_view text = *status;
    std::size_t at = text.find("\nTracerPid:");
    if (at == std::string_view::npos) {
        return true;
    }
    std::size_t start = text.find_first_not_of(" \t", at + 11);
    if (start == std::string_view::npos) {
        return true;
    }
    return text[start] != '0' || (start + 1 < text.size() && text[start + 1] != '\n');
}

// Whether the process's starting environment asks the loader to bring in foreign code; true when
// it cannot be read.
bool isInjected(pid_t pid) {
    auto environment = readWhole(procPath(pid, "environ"), 4 << 20);
    if (!environment) {
        return true;
    }
    std::string_view text = *environment;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\0', begin);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view entry = text.substr(begin, end - begin);
        for (std::string_view name : {std::string_view("LD_PRELOAD="), std::string_view("LD_AUDIT=")}) {
            if (entry.substr(0, name.size()) == name && entry.size() > name.size()) {
                return true;
            }
        }
        begin = end + 1;
    }
    return false;
}

} // namespace

std::optional<std::string> KeyPeerProbe::sha256(int fd) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return std::nullopt;
    }
    std::vector<unsigned char> buffer(1 << 16);
    while (true) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        return std::nullopt;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

std::optional<std::string> KeyPeerProbe::startTimeField(std::string_view stat) {
    // The command name in parentheses may hold anything, ")" included: fields follow the last ")".
    std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = stat.substr(close + 1);
    // Field 3 (state) is the first after the name; the start time is field 22.
    int field = 2;
    std::size_t at = 0;
    while (at < rest.size()) {
        while (at < rest.size() && rest[at] == ' ') {
            ++at;
        }
        if (at >= rest.size()) {
            break;
        }
        std::size_t end = rest.find(' ', at);
        if (end == std::string_view::npos) {
            end = rest.size();
        }
        ++field;
        if (field == 22) {
            std::string_view value = rest.substr(at, end - at);
            while (!value.empty() && (value.back() == '\n')) {
                value.remove_suffix(1);
            }
            if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
                return std::nullopt;
            }
            return std::string(value);
        }
        at = end;
    }
    return std::nullopt;
}

std::optional<std::string> KeyPeerProbe::startTime(pid_t pid) {
    auto stat = readWhole(procPath(pid, "stat"), 8192);
    if (!stat) {
        return std::nullopt;
    }
    return startTimeField(*stat);
}

KeyPeer::Facts KeyPeerProbe::processFacts(pid_t pid, uid_t uid) {
    KeyPeer::Facts facts;
    facts.sameUser = uid == ::geteuid();
    if (pid <= 0) {
        return facts;
    }
    auto before = startTime(pid);
    std::string exe = procPath(pid, "exe");
    Descriptor executable{::open(exe.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat opened {};
    bool haveOpened = executable.fd >= 0 && ::fstat(executable.fd, &opened) == 0 && S_ISREG(opened.st_mode);
    char resolved[PATH_MAX];
    if (::realpath(exe.c_str(), resolved)) {
        facts.path = resolved;
    }
    if (haveOpened) {
        facts.hash = sha256(executable.fd);
    }
    facts.traced = isTraced(pid);
    facts.injected = isInjected(pid);
    auto after = startTime(pid);
    struct stat atPath {};
    bool sameFile = haveOpened && facts.path && ::stat(facts.path->c_str(), &atPath) == 0 &&
                    atPath.st_dev == opened.st_dev && atPath.st_ino == opened.st_ino;
    facts.steady = before && after && *before == *after && sameFile;
    return facts;
}

KeyPeer::Facts KeyPeerProbe::facts(int socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
        return {};
    }
    return processFacts(credentials.pid, credentials.uid);
}

} // namespace korvanta::agent
