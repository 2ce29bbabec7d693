#pragma once

#include <filesystem>
#include <string_view>

#include <sys/types.h>

namespace korvanta {

class OpenFolder;

// Whole-file replacement by rename: a reader sees the old file or the whole new one, and after a
// power cut the old or the new file is on the disk, never an empty one (the temporary file is
// synced before its rename, the folder after it). Failures throw StoreError::io naming the path
// and the errno.
class AtomicFile {
public:
    // Writes data to a hidden temporary file beside the target, then renames it over the target.
    // The folder must exist. The mode is subject to the umask; secrets pass 0600.
    static void write(std::string_view data, const std::filesystem::path& target, mode_t mode = 0644);
    // The same inside an open folder; `shown` is the target's path for messages.
    static void writeAt(std::string_view data, const OpenFolder& folder, std::string_view name,
                        const std::filesystem::path& shown, mode_t mode = 0644);
    // Moves a file, across volumes too (copy to a temporary beside the destination, then rename).
    static void move(const std::filesystem::path& source, const std::filesystem::path& destination);
    // Moves a regular file into an open folder under a name, across volumes too; `shown` is the
    // destination's path for messages.
    static void moveAt(const std::filesystem::path& source, const OpenFolder& folder, std::string_view name,
                       const std::filesystem::path& shown);
    // The hidden temporary name beside a target: ".<name>.<UUID>.tmp".
    static std::filesystem::path temporaryPath(const std::filesystem::path& target);
    static std::string temporaryName(std::string_view name);
};

} // namespace korvanta
