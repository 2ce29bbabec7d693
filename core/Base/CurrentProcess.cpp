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

namespace {

// The absolute entries of a search path, in order.
std::vector<std::string> absoluteFolders(const std::string& searchPath) {
    std::vector<std::string> folders;
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        std::size_t colon = searchPath.find(':', start);
        if (colon == std::string::npos) {
            colon = searchPath.size();
        }
        std::string entry = searchPath.substr(start, colon - start);
        if (!entry.empty() && entry.front() == '/') {
            folders.push_back(std::move(entry));
        }
        start = colon + 1;
    }
    return folders;
}

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool searchable(std::string_view name, const std::optional<std::string>& searchPath) {
    return searchPath && !searchPath->empty() && !name.empty() && name.find('/') == std::string_view::npos;
}

} // namespace

std::optional<std::filesystem::path> CurrentProcess::lookup(std::string_view name,
                                                            const std::optional<std::string>& searchPath) {
    if (!searchable(name, searchPath)) {
        return std::nullopt;
    }
    for (const std::string& folder : absoluteFolders(*searchPath)) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / std::string(name);
        if (isExecutableFile(candidate)) {
            return realPath(candidate);
        }
    }
    return std::nullopt;
}

std::vector<CurrentProcess::Found> CurrentProcess::lookupAll(std::string_view name,
                                                            const std::optional<std::string>& searchPath) {
    std::vector<Found> found;
    if (!searchable(name, searchPath)) {
        return found;
    }
    for (const std::string& folder : absoluteFolders(*searchPath)) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / std::string(name);
        if (!isExecutableFile(candidate)) {
            continue;
        }
        auto resolved = realPath(candidate);
        if (!resolved) {
            continue;
        }
        bool seen = false;
        for (const Found& earlier : found) {
            seen = seen || earlier.resolved == resolved->string();
        }
        if (!seen) {
            found.push_back(Found{candidate.string(), resolved->string()});
        }
    }
    return found;
}

} // namespace korvanta
