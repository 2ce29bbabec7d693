#pragma once

#include <filesystem>
#include <string_view>

#include <sys/types.h>

namespace korvanta {

class OpenFolder;

// Whole-file replacement by rename: a reader sees the old file or the whole new one, and after a
// power cut the old or the new file is on the disk, never an empty one (the temporary file's bytes
// are flushed before its rename; the rename itself needs no flush for that). Failures throw
// StoreError::io naming the path and the errno.
class AtomicFile {
public:
    // Who makes the new bytes reach the disk: the write itself, or a caller that flushes several
    // files at once before the rename that makes them count (DiskFlush::fileSystem).
    enum class Flush { itself, byCaller };

    // Writes data to a hidden temporary file beside the target, then renames it over the target.
    // The folder must exist. The mode is subject to the umask; secrets pass 0600.
    static void write(std::string_view data, const std::filesystem::path& target, mode_t mode = 0644,
                      Flush flush = Flush::itself);
    // The same inside an open folder; `shown` is the target's path for messages.
    static void writeAt(std::string_view data, const OpenFolder& folder, std::string_view name,
                        const std::filesystem::path& shown, mode_t mode = 0644, Flush flush = Flush::itself);
    // Moves a file, across volumes too (copy to a temporary beside the destination, then rename).
    static void move(const std::filesystem::path& source, const std::filesystem::path& destination);
    // Puts the content of a file into an open folder under a new name, leaving the source as it
    // is: a second name of the same file where the volume allows it (a hard link), else a copy
    // written beside it and renamed into place. A link at the source is read through, never
    // placed. The copy is not flushed: the caller flushes what it staged. `shown` is the
    // destination's path for messages.
    static void placeAt(const std::filesystem::path& source, const OpenFolder& folder, std::string_view name,
                        const std::filesystem::path& shown);
    // The hidden temporary name beside a target: ".<name>.<UUID>.tmp".
    static std::filesystem::path temporaryPath(const std::filesystem::path& target);
    static std::string temporaryName(std::string_view name);

    // The system calls that tests replace to play a full disk or a second volume: the hard link
    // (linkat) and each write of file bytes (write).
    using Link = int (*)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
    using Write = ssize_t (*)(int fd, const void* bytes, size_t count);
    static Link link;
    static Write writeBytes;
};

} // namespace korvanta
