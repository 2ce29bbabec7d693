#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvanta {

// The whole content of a file, or nothing when it cannot be opened or read (a folder included).
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

} // namespace korvanta
