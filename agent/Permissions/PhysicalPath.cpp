#include "agent/Permissions/PhysicalPath.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

namespace korvanta::agent {

namespace {

// The same limit the kernel applies to one lookup.
constexpr int maxLinks = 40;

void pushComponents(std::deque<std::string>& queue, std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t slash = text.find('/', start);
        std::size_t end = slash == std::string_view::npos ? text.size() : slash;
        if (end > start) {
            parts.emplace_back(text.substr(start, end - start));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    queue.insert(queue.begin(), parts.begin(), parts.end());
}

std::string joined(const std::vector<std::string>& parts) {
    if (parts.empty()) {
        return "/";
    }
    std::string out;
    for (const auto& part : parts) {
        out += '/';
        out += part;
    }
    return out;
}

std::optional<std::string> linkTarget(const std::string& path) {
    std::string buffer(256, '\0');
    while (true) {
        ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

std::optional<PhysicalPath> PhysicalPath::resolve(std::string_view absolute) {
    if (absolute.empty() || absolute.front() != '/' || absolute.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::deque<std::string> queue;
    pushComponents(queue, absolute);
    std::vector<std::string> parts;  // resolved so far
    bool missing = false;            // a component on the way does not exist
    std::size_t existing = 0;        // how many of `parts` exist, once one is missing
    int links = 0;
    struct stat info {};
    bool haveInfo = false;           // `info` describes the last resolved component
    while (!queue.empty()) {
        std::string name = std::move(queue.front());
        queue.pop_front();
        if (name == ".") {
            continue;
        }
        if (haveInfo && !S_ISDIR(info.st_mode)) {
            return std::nullopt;  // a file or device used as a folder
        }
        if (name == "..") {
            if (missing) {
                // Only a folder made on the way could be left again; it is no link.
                parts.pop_back();
                missing = parts.size() > existing;
                continue;
            }
            if (!parts.empty()) {
                parts.pop_back();
            }
            haveInfo = false;
            continue;
        }
        if (missing) {
            parts.push_back(std::move(name));
            continue;
        }
        std::string candidate = joined(parts) + (parts.empty() ? "" : "/") + name;
        if (::lstat(candidate.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                return std::nullopt;
            }
            missing = true;
            existing = parts.size();
            haveInfo = false;
            parts.push_back(std::move(name));
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            if (++links > maxLinks) {
                return std::nullopt;
            }
            auto target = linkTarget(candidate);
            if (!target || target->empty()) {
                return std::nullopt;
            }
            if (target->front() == '/') {
                parts.clear();
            }
            pushComponents(queue, *target);
            haveInfo = false;
            continue;
        }
        parts.push_back(std::move(name));
        haveInfo = true;
    }
    PhysicalPath out;
    out.path = joined(parts);
    if (missing) {
        return out;
    }
    if (!haveInfo && ::stat(out.path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    out.exists = true;
    out.isRegularFile = S_ISREG(info.st_mode);
    out.isDirectory = S_ISDIR(info.st_mode);
    out.linkCount = static_cast<unsigned long>(info.st_nlink);
    return out;
}

} // namespace korvanta::agent
