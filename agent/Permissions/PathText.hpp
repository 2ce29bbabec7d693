#pragma once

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
};

} // namespace korvanta::agent
