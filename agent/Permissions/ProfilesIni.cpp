/*
 * Finds profile folders by reading each profiles.ini one level below the home folder, its .mozilla
 * folder and the given configuration folders. `named` opens such a parent once, picks candidate
 * folders from its entries, and looks up each file relative to that open descriptor. The text then
 * goes to `profiles`, which works on strings alone and never asks whether a folder it returns
 * exists. What cannot be opened or read adds nothing to the result and stops nothing else.
 */
#include "agent/Permissions/ProfilesIni.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "agent/Permissions/FolderDescriptor.hpp"
#include "agent/Permissions/FolderEntries.hpp"
#include "agent/Permissions/PathText.hpp"

namespace korvanta::agent {

namespace {

// A carriage return is dropped at the end only, so lines ending in "\r\n" parse like those ending
// in "\n".
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Reads the file `name` in the open folder `folder` when it is a regular file, up to `limit`
// bytes (looked at before it is opened: opening a device or a pipe can block or act).
std::string readBounded(int folder, const std::string& name, std::size_t limit) {
    struct stat before {};
    // Flags of 0 follow a link, so a profiles.ini that is a link to a regular file is read too.
    if (::fstatat(folder, name.c_str(), &before, 0) != 0 || !S_ISREG(before.st_mode)) {
        return {};
    }
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    const FolderDescriptor file(fd);
    struct stat info {};
    // Asked again on the open descriptor, since the name may have come to mean another file after
    // the first look.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    std::string text(limit, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t got = ::read(fd, text.data() + size, text.size() - size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // End of file and a read error both end the loop, and the bytes read so far are kept.
        if (got <= 0) {
            break;
        }
        size += static_cast<std::size_t>(got);
    }
    text.resize(size);
    return text;
}

// The names of the folders in the open folder `fd`, those beginning with `prefix`.
std::vector<std::string> foldersIn(int fd, std::string_view prefix) {
    std::vector<std::string> out;
    std::vector<char> buffer;
    FolderEntries::each(fd, buffer, [&](const dirent64& entry, std::string_view name) {
        // Links may lead to folders, and some file systems report no type at all. An entry that
        // turns out to be no folder drops out later, when profiles.ini cannot be looked up below
        // it.
        if (name.starts_with(prefix) &&
            (entry.d_type == DT_DIR || entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN)) {
            out.emplace_back(name);
        }
        return true;
    });
    return out;
}

} // namespace

std::vector<std::string> ProfilesIni::profiles(std::string_view text, std::string_view folder) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // In an installation's section "Default" names its profile; in a profile's, it is a flag.
    bool installation = false;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = trimmed(text.substr(start, end - start));
        // Moved on before the checks below, so that each `continue` goes to the next line. After a
        // last line without "\n" this is past the end and the loop stops.
        start = end + 1;
        if (line.starts_with('[')) {
            installation = line.starts_with("[Install");
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        // Keys match exactly, case included. Without the section check, a profile's "Default=1"
        // would yield a folder named "1".
        if ((key != "Path" && (key != "Default" || !installation)) || value.empty() ||
            value.find('\0') != std::string_view::npos) {
            continue;
        }
        // With folder "/home/u/.thunderbird", the value "ab.default" becomes
        // "/home/u/.thunderbird/ab.default".
        std::string path = value.front() == '/' ? std::string(value)
                                                : std::string(folder) + (folder.ends_with('/') ? "" : "/") +
                                                      std::string(value);
        bool climbs = false;
        for (std::string_view name : PathText::components(path)) {
            climbs = climbs || name == "..";
        }
        // The first character is not "/" when `folder` itself is relative, so the results are
        // always absolute.
        if (climbs || path.front() != '/') {
            continue;
        }
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        // Duplicates stay: a profile named by both "Path" and an installation's "Default" appears
        // twice.
        out.push_back(std::move(path));
    }
    return out;
}

std::vector<std::string> ProfilesIni::named(const std::string& home, const std::vector<std::string>& configs) {
    std::vector<std::string> out;
    // The profiles.ini of each folder in `parent` whose name begins with `prefix`.
    auto eachIn = [&](const std::string& parent, std::string_view prefix) {
        const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        const FolderDescriptor held(fd);
        for (const auto& name : foldersIn(fd, prefix)) {
            const std::string text = readBounded(fd, name + "/profiles.ini", byteLimit);
            if (text.empty()) {
                continue;
            }
            // A parent of "/" is replaced by nothing, giving "/.name" rather than "//.name".
            for (auto& profile : profiles(text, (parent == "/" ? std::string() : parent) + "/" + name)) {
                out.push_back(std::move(profile));
            }
        }
    };
    eachIn(home, ".");
    eachIn(home + "/.mozilla", "");
    for (const auto& config : configs) {
        eachIn(config + "/mozilla", "");
    }
    return out;
}

} // namespace korvanta::agent
