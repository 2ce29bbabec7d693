#pragma once

#include <filesystem>
#include <string_view>

#include <sys/types.h>

namespace korvanta {

// Whole-file replacement by rename: a reader sees the old file or the whole new one.
// Failures throw StoreError::io naming the path and the errno.
class AtomicFile {
public:
    // Writes data to a hidden temporary file beside the target, then renames it over the target.
    // The folder must exist. The mode is subject to the umask; secrets pass 0600.
    static void write(std::string_view data, const std::filesystem::path& target, mode_t mode = 0644);
    // Moves a file, across volumes too (copy to a temporary beside the destination, then rename).
    static void move(const std::filesystem::path& source, const std::filesystem::path& destination);
    // The hidden temporary name beside a target: ".<name>.<UUID>.tmp".
    static std::filesystem::path temporaryPath(const std::filesystem::path& target);
};

} // namespace korvanta
