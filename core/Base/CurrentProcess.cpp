#include "core/Base/CurrentProcess.hpp"

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "core/Base/TextRules.hpp"

namespace korvanta {

namespace {

struct Reported {
    std::string path;
    bool replaced = false; // the file was unlinked since the process started
};

// The kernel's name of this process's executable file, as /proc/self/exe reports it.
std::optional<Reported> reportedExecutable() {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            break;
        }
        if (buffer.size() >= (std::size_t{1} << 20)) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
    if (buffer.empty()) {
        return std::nullopt;
    }
    // The kernel appends " (deleted)" once the file the process was started from is unlinked
    // (an update replaced it). The path without the note is the one it was started as; it was
    // already free of links then, and whatever lies there now is another file.
    constexpr std::string_view deleted = " (deleted)";
    if (buffer.size() > deleted.size() && buffer.ends_with(deleted)) {
        struct stat st {};
        if (::lstat(buffer.c_str(), &st) != 0) {
            buffer.resize(buffer.size() - deleted.size());
            return Reported{std::move(buffer), true};
        }
    }
    return Reported{std::move(buffer), false};
}

} // namespace

std::optional<std::filesystem::path> CurrentProcess::realPath(const std::filesystem::path& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return std::nullopt;
    }
    std::filesystem::path result(resolved);
    std::free(resolved);
    return result;
}

std::optional<std::filesystem::path> CurrentProcess::executableURL() {
    std::optional<Reported> reported = reportedExecutable();
    if (!reported) {
        return std::nullopt;
    }
    if (!reported->replaced) {
        if (auto resolved = realPath(reported->path)) {
            return resolved;
        }
    }
    return std::filesystem::path(TextRules::validUTF8(reported->path));
}

} // namespace korvanta
