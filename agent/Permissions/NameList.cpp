#include "agent/Permissions/NameList.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "agent/Permissions/PermissionPolicy.hpp"
#include "agent/Permissions/PhysicalPath.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::agent {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// `path` is `folder` or lies inside it.
bool within(std::string_view path, std::string_view folder) {
    if (folder == "/") {
        return true;
    }
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// shasum's unescaping of a name on a line that starts with a backslash: "\\" stands for a
// backslash and "\n" for a line feed.
std::string unescaped(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 1 < name.size() && (name[i + 1] == '\\' || name[i + 1] == 'n')) {
            out += name[i + 1] == 'n' ? '\n' : '\\';
            ++i;
        } else {
            out += name[i];
        }
    }
    return out;
}

// The name one of shasum's check lines gives (the line without its line feed), as its two
// patterns read it: "SHA<alg> (<name>) = <hex>" (the name running to the last ") = " that a hex
// digit follows) and "<hex><blank><mode><name>" (mode one of " *^U", the name running to the end
// of the line). Either may follow blanks and a backslash that marks an escaped name. A line the
// patterns do not fit names nothing, as shasum skips it. The digest's length is not checked:
// a line taken here that shasum would skip only makes the judgement stricter.
std::optional<std::string> checksumName(std::string_view line) {
    if (line.starts_with('#')) {
        return std::nullopt;
    }
    std::size_t at = 0;
    while (at < line.size() && isBlank(line[at])) {
        ++at;
    }
    bool escaped = false;
    std::string_view rest = line.substr(at);
    if (rest.starts_with("\\SHA") || rest.starts_with("SHA")) {
        if (rest.front() == '\\') {
            escaped = true;
            rest.remove_prefix(1);
        }
        rest.remove_prefix(3);
        std::size_t algorithm = 0;
        while (algorithm < rest.size() && rest[algorithm] != ' ' && rest[algorithm] != '\t' &&
               rest[algorithm] != '\f' && rest[algorithm] != '\r' && rest[algorithm] != '\v') {
            ++algorithm;
        }
        if (algorithm == 0 || !rest.substr(algorithm).starts_with(" (")) {
            return std::nullopt;
        }
        rest.remove_prefix(algorithm + 2);
        for (std::size_t end = rest.size(); end-- > 1;) {
            if (rest.substr(end).starts_with(") = ") && end + 4 < rest.size() && isHexDigit(rest[end + 4])) {
                std::string_view name = rest.substr(0, end);
                return escaped ? unescaped(name) : std::string(name);
            }
        }
        return std::nullopt;
    }
    if (rest.starts_with('\\')) {
        escaped = true;
        rest.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < rest.size() && isHexDigit(rest[digits])) {
        ++digits;
    }
    if (digits == 0 || digits + 2 >= rest.size() || !isBlank(rest[digits])) {
        return std::nullopt;
    }
    const char mode = rest[digits + 1];
    if (mode != ' ' && mode != '*' && mode != '^' && mode != 'U') {
        return std::nullopt;
    }
    std::string_view name = rest.substr(digits + 2);
    return escaped ? unescaped(name) : std::string(name);
}

// The file's text when it is a regular file of at most `limit` bytes, read through plain links
// only (not the process file system's, whose targets depend on the process that looks).
std::optional<std::string> boundedText(const std::string& absolute, std::size_t limit) {
    // Looked at before it is opened: opening a device or a pipe can block or act.
    struct stat before {};
    if (::stat(absolute.c_str(), &before) != 0 || !S_ISREG(before.st_mode) ||
        static_cast<std::size_t>(before.st_size) > limit) {
        return std::nullopt;
    }
    open_how how{};
    how.flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, AT_FDCWD, absolute.c_str(), &how, sizeof how);
    if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG)) {
        fd = ::open(absolute.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat opened {};
    std::string text;
    bool complete = false;
    if (::fstat(static_cast<int>(fd), &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == before.st_dev &&
        opened.st_ino == before.st_ino) {
        text.resize(limit + 1);
        std::size_t size = 0;
        while (size < text.size()) {
            const ssize_t got = ::read(static_cast<int>(fd), text.data() + size, text.size() - size);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                break;
            }
            if (got == 0) {
                complete = size <= limit;
                break;
            }
            size += static_cast<std::size_t>(got);
        }
        text.resize(size);
    }
    ::close(static_cast<int>(fd));
    if (!complete) {
        return std::nullopt;
    }
    return text;
}

// The file `absolute` opens lies inside the state folder of one of the roots, where the agent
// may write without asking.
bool inStateFolder(const std::string& absolute, const PermissionPolicy& policy) {
    auto file = PhysicalPath::resolve(absolute);
    if (!file) {
        return true;  // cannot tell
    }
    const std::string tidied = ProjectStore::standardized(absolute).string();
    for (const auto& root : policy.roots()) {
        if (root.empty() || root.front() != '/') {
            continue;
        }
        const std::string state = (root == "/" ? std::string() : root) + "/" + ProjectStore::folderName;
        if (within(tidied, state)) {
            return true;
        }
        if (auto real = PhysicalPath::resolve(state); real && within(file->path, real->path)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<std::string> NameList::names(std::string_view text, Format format) {
    std::vector<std::string> out;
    const char separator = format == Format::nulEnded ? '\0' : '\n';
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view item = text.substr(start, end - start);
        start = end + 1;
        switch (format) {
        case Format::lines:
            // file takes each line as a C string: a NUL byte ends the name.
            item = item.substr(0, item.find('\0'));
            [[fallthrough]];
        case Format::nulEnded:
            if (!item.empty()) {
                out.emplace_back(item);
            }
            break;
        case Format::checksums:
            if (auto name = checksumName(item)) {
                out.push_back(std::move(*name));
            }
            break;
        }
    }
    return out;
}

std::optional<std::vector<std::string>> NameList::read(const PermissionPolicy& policy) const {
    if (path.empty() || path == "-" || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const std::string absolute = policy.absolute(path);
    if (absolute.front() != '/' || inStateFolder(absolute, policy)) {
        return std::nullopt;
    }
    auto text = boundedText(absolute, byteLimit);
    if (!text) {
        return std::nullopt;
    }
    return names(*text, format);
}

} // namespace korvanta::agent
