#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace korvanta {
class ProjectStore;
}

namespace korvanta::app {

class ThumbFolder;

// Bounds the thumbnail cache, once per opened project: keeps the thumbnail of every current
// icon render and every file of every build at every remembered width, and deletes the other
// thumbnails that were there before the prune began, and temporary files older than an hour.
// It never follows a link and never touches anything but regular files named like a thumbnail
// or a temporary file, and never the `widths` file.
class ThumbPruner {
public:
    // Runs on the caller's thread. Nothing is deleted when `widths` is empty, when a listing
    // fails, or when `alive` says no before a set or before the deleting begins.
    static void prune(const ProjectStore& store, ThumbFolder& folder, const std::set<int>& widths,
                      const std::function<std::string(const std::filesystem::path&)>& relativePath,
                      const std::function<bool()>& alive);

    // 16 bytes: 12 of 0-9 and a-f (lower case), then ".png".
    static bool isThumbName(std::string_view name);
    // Starts with "." and ends with ".tmp".
    static bool isTempName(std::string_view name);

    static constexpr double tempAge = 3600;
};

} // namespace korvanta::app
