#include "agent/Keys/CodeOrigin.hpp"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/Base/CurrentProcess.hpp"

namespace korvanta::agent {

namespace {

// Whether `path` (resolved) lies in one of the folders (resolved) or below it.
bool within(std::string_view path, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        if (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
            (folder.back() == '/' || path[folder.size()] == '/')) {
            return true;
        }
    }
    return false;
}

// The folders of a list as the loader reads it (':' or ';' between them); an empty entry is the
// working folder.
std::vector<std::string> folderList(std::string_view value) {
    std::vector<std::string> folders;
    std::size_t begin = 0;
    while (true) {
        std::size_t end = value.find_first_of(":;", begin);
        folders.emplace_back(value.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
        if (end == std::string_view::npos) {
            return folders;
        }
        begin = end + 1;
    }
}

// What the refusal asks of the caller: the one variable to take away.
std::string unsetting(std::string_view name) { return " (unset " + std::string(name) + " where korvanta runs)"; }

// Why a path a variable names is not inside `folders`, as the phrase after "its NAME names ";
// none when it is. The peer reads a relative path from its own working folder and a per-process
// link as itself: neither says here where it leads for the peer.
std::optional<std::string> outside(std::string_view name, const std::string& path,
                                   const std::vector<std::string>& folders, const char* kind) {
    if (path.empty()) {
        return "the working folder, outside the system's " + std::string(kind);
    }
    if (path.front() != '/') {
        return path + ", a relative path";
    }
    const CodeOrigin::Resolved resolved = CodeOrigin::resolve(path);
    if (resolved.throughProcess) {
        return path + ", which leads through /proc";
    }
    // A folder list names folders; a configuration file lies in one.
    const bool folder = name != "OPENSSL_CONF";
    if (!resolved.path || !within(folder ? *resolved.path + "/" : *resolved.path, folders)) {
        return path + ", outside the system's " + kind;
    }
    return std::nullopt;
}

} // namespace

CodeOrigin::Resolved CodeOrigin::resolve(const std::string& path) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_MAGICLINKS;
    const int opened = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
    if (opened < 0) {
        // Refused for a link loop or for a per-process link: only the second opens when followed.
        if (errno == ELOOP) {
            const int followed = ::open(path.c_str(), O_PATH | O_CLOEXEC);
            if (followed >= 0) {
                ::close(followed);
                return Resolved{std::nullopt, true};
            }
        }
        // Anything else, a kernel without openat2 included, leaves the path unknown.
        return {};
    }
    const std::string link = "/proc/self/fd/" + std::to_string(opened);
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    ::close(opened);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer || buffer[0] != '/') {
        return {};
    }
    return Resolved{std::string(buffer, static_cast<std::size_t>(length)), false};
}

std::vector<std::string> CodeOrigin::libraryFolders() {
    std::vector<std::string> folders;
    for (const char* system : {"/lib", "/lib32", "/lib64", "/usr/lib", "/usr/lib32", "/usr/lib64", "/usr/local/lib"}) {
        folders.emplace_back(system);
        if (auto real = CurrentProcess::realPath(system); real && real->native() != system) {
            folders.push_back(real->native());
        }
    }
    return folders;
}

std::optional<std::string> CodeOrigin::environmentInjection(std::string_view environment,
                                                            const std::vector<std::string>& folders) {
    std::size_t begin = 0;
    while (begin < environment.size()) {
        std::size_t end = environment.find('\0', begin);
        if (end == std::string_view::npos) {
            end = environment.size();
        }
        const std::string_view entry = environment.substr(begin, end - begin);
        begin = end + 1;
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view name = entry.substr(0, equals);
        const std::string_view value = entry.substr(equals + 1);
        if (value.empty()) {
            continue;
        }
        if (name == "LD_PRELOAD" || name == "LD_AUDIT") {
            return "it was started with " + std::string(name) + unsetting(name);
        }
        // Folders the loader, the character set converter or the TLS library load code from.
        if (name == "LD_LIBRARY_PATH" || name == "GCONV_PATH" || name == "OPENSSL_MODULES" ||
            name == "OPENSSL_ENGINES") {
            for (const std::string& folder : folderList(value)) {
                if (auto why = outside(name, folder, folders, "library folders")) {
                    return "its " + std::string(name) + " names " + *why + unsetting(name);
                }
            }
        }
        // A TLS configuration may name modules to load from anywhere.
        if (name == "OPENSSL_CONF") {
            if (auto why = outside(name, std::string(value), {"/etc", "/usr/lib"}, "folders")) {
                return "its OPENSSL_CONF names " + *why + unsetting(name);
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> CodeOrigin::mappedInjection(std::string_view maps, const std::vector<std::string>& folders,
                                                       const std::string& executable) {
    std::size_t begin = 0;
    while (begin < maps.size()) {
        std::size_t end = maps.find('\n', begin);
        if (end == std::string_view::npos) {
            end = maps.size();
        }
        std::string_view line = maps.substr(begin, end - begin);
        begin = end + 1;
        // address perms offset device inode [path]
        std::string_view fields[5];
        std::size_t at = 0;
        bool whole = true;
        for (auto& field : fields) {
            at = line.find_first_not_of(' ', at);
            if (at == std::string_view::npos) {
                whole = false;
                break;
            }
            std::size_t stop = line.find(' ', at);
            field = line.substr(at, stop == std::string_view::npos ? std::string_view::npos : stop - at);
            at = stop == std::string_view::npos ? line.size() : stop;
        }
        if (!whole || fields[1].size() < 3 || fields[1][2] != 'x') {
            continue;
        }
        std::size_t pathStart = line.find_first_not_of(' ', at);
        if (pathStart == std::string_view::npos) {
            continue; // anonymous memory
        }
        std::string_view path = line.substr(pathStart);
        if (path.front() == '[') {
            continue; // the kernel's own: [vdso], [vsyscall]
        }
        constexpr std::string_view deleted = " (deleted)";
        if (path.size() > deleted.size() && path.substr(path.size() - deleted.size()) == deleted) {
            path.remove_suffix(deleted.size());
        }
        if (path == executable || (path.front() == '/' && within(path, folders))) {
            continue;
        }
        return "it has loaded " + std::string(path) + ", from outside the system's library folders";
    }
    return std::nullopt;
}

} // namespace korvanta::agent
