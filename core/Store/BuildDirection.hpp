#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

class OpenFolder;

// One named build direction of an icon and the folder that holds its build now.
struct BuildDirection {
    static constexpr const char* main = "main";
    // The folder under an icon that holds one folder per direction.
    static constexpr const char* folderName = "builds";
    // The single build folder of the older layout, read as the direction "main".
    static constexpr const char* legacyFolderName = "build";
    static constexpr std::size_t maxLength = 32;

    std::string name;
    std::filesystem::path folder;

    // 1 to 32 bytes, each one of a-z, 0-9 and "-".
    static bool isValid(std::string_view name);
    // "main" first, the others in byte order; stable.
    static std::vector<std::string> ordered(std::vector<std::string> names);
    // The valid direction folders inside a builds folder, in direction order. A link is no
    // direction, whatever it points at.
    static std::vector<std::string> names(const std::filesystem::path& buildsFolder);
    static std::vector<std::string> names(const OpenFolder& buildsFolder);

    friend bool operator==(const BuildDirection&, const BuildDirection&) = default;
};

} // namespace korvanta

template <>
struct std::hash<korvanta::BuildDirection> {
    std::size_t operator()(const korvanta::BuildDirection& direction) const noexcept {
        return std::hash<std::string>()(direction.name) ^
               (std::hash<std::string>()(direction.folder.string()) * 31);
    }
};
