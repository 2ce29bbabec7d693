#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvanta::agent {

// Absolute paths taken as text, as the permission rules compare them.
class PathText {
public:
    PathText() = delete;

    // `path` is `folder` or lies inside it ("/" holds every path).
    static bool within(std::string_view path, std::string_view folder);
    // The names between the slashes, empty ones left out.
    static std::vector<std::string_view> components(std::string_view path);
    // An absolute path with "." and empty names dropped and ".." taking back the name before it,
    // by text (what ProjectStore::standardized gives for it, made without splitting into path
    // objects: the paths judged may be thousands of names deep).
    static std::string tidied(std::string_view absolute);
    // The tidied text names a place in the process file system (/proc, /dev/fd, /dev/stdin …),
    // whose names stand for whichever process looks.
    static bool namesProcessFiles(std::string_view tidied);
    // The same for a path's first two names (`second` empty when it has one).
    static bool namesProcessFiles(std::string_view first, std::string_view second);
};

} // namespace korvanta::agent
