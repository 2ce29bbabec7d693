#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace korvanta {

// Whole-file reads by descriptor: read until end of file (a record: as much as its size when opened),
// EINTR retried.
class FileBytes {
public:
    // The most bytes a state record (project, set, icon, job, build, package document) may hold.
    static constexpr std::size_t recordCap = 16u * 1024 * 1024;

    // Everything left on an open descriptor; nothing on a read error (its errno in *error).
    static std::optional<std::string> readAll(int fd, int* error = nullptr);
    // The whole content of a file (proc files included, whose size reads as 0); nothing when it
    // cannot be opened or read (the errno in *error).
    static std::optional<std::string> read(const std::filesystem::path& path, int* error = nullptr);
    // The one reader of records that arrive from outside: opened without blocking (a FIFO
    // planted in its place never hangs the reader), a regular file only (no device, FIFO or
    // socket), and at most `cap` bytes however much the file claims or yields. Nothing
    // otherwise, with the reason in *reason: the errno text, "it is not a regular file" or
    // "it holds more than <cap> bytes".
    static std::optional<std::string> readRecord(const std::filesystem::path& path, std::size_t cap = recordCap,
                                                 std::string* reason = nullptr);
    // readRecord of an entry of an open folder, never through a link in the entry's place.
    static std::optional<std::string> readRecordAt(int folder, const std::string& name, std::size_t cap = recordCap,
                                                   std::string* reason = nullptr);
    // readRecord of a path relative to an open folder, links followed as a path's would be.
    static std::optional<std::string> readRecordBeneath(int folder, const std::string& relative,
                                                        std::size_t cap = recordCap, std::string* reason = nullptr);
    // readRecord with the record cap, without the reason.
    static std::optional<std::string> readRegular(const std::filesystem::path& path);
};

} // namespace korvanta
