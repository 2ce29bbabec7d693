#pragma once

#include <filesystem>
#include <string>

namespace korvanta {

// Lower-case hexadecimal SHA-256 of a file's bytes (64 characters), read in 1 MiB chunks so the
// memory used stays one chunk whatever the size. Throws StoreError::io naming the path and errno.
std::string sha256Hex(const std::filesystem::path& file);

} // namespace korvanta
