#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvanta {

// Whole-file reads by descriptor: read until end of file, EINTR retried.
class FileBytes {
public:
    // Everything left on an open descriptor; nothing on a read error (its errno in *error).
    static std::optional<std::string> readAll(int fd, int* error = nullptr);
    // The whole content of a file (proc files included, whose size reads as 0); nothing when it
    // cannot be opened or read (the errno in *error).
    static std::optional<std::string> read(const std::filesystem::path& path, int* error = nullptr);
    // The same for a regular file only: opened without blocking, so a FIFO planted in its place
    // never hangs the reader.
    static std::optional<std::string> readRegular(const std::filesystem::path& path);
};

} // namespace korvanta
