#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvanta {

// Lower-case hexadecimal SHA-256 of a file's bytes (64 characters), read in 1 MiB chunks so the
// memory used stays one chunk whatever the size. Throws StoreError::io naming the path and errno.
std::string sha256Hex(const std::filesystem::path& file);

// Lower-case hexadecimal SHA-256 of bytes in memory.
std::string sha256HexOf(std::string_view bytes);

} // namespace korvanta
