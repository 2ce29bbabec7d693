#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

class ProjectStore;

// Places every file of one build: inside a project's store, or over a bare folder of icons.
struct BuildLayout {
    enum class Kind { root, store };

    Kind kind = Kind::store;
    std::filesystem::path root;
    std::string package;
    std::string direction;

    static std::string_view text(Kind kind) { return kind == Kind::root ? "root" : "store"; }

    // A bare folder holding one build folder per icon; no directions.
    static BuildLayout rootLayout(const std::filesystem::path& folder);
    // The project store's sets folder, building the given direction (taken as given).
    static BuildLayout store(const ProjectStore& store, std::string_view direction);

    // A copy whose package is named after the icon in this layout's direction.
    BuildLayout named(std::string_view name) const;
    std::filesystem::path folder(std::string_view name) const;
    std::filesystem::path folder(std::string_view name, std::string_view direction) const;
    // The direction folders of an icon (store layout only; the legacy folder is not counted).
    std::vector<std::string> directions(std::string_view name) const;
    std::filesystem::path file(std::string_view name, std::string_view fileName) const;
    // The starting image of a build.
    std::filesystem::path pick(std::string_view name) const;
    std::filesystem::path packageURL(std::string_view name) const;

    static std::string packageName(std::string_view name);
    static std::string packageName(std::string_view name, std::string_view direction);

    friend bool operator==(const BuildLayout&, const BuildLayout&) = default;
};

} // namespace korvanta

template <>
struct std::hash<korvanta::BuildLayout> {
    std::size_t operator()(const korvanta::BuildLayout& layout) const noexcept {
        std::size_t hash = std::hash<std::string_view>()(korvanta::BuildLayout::text(layout.kind));
        hash = hash * 31 + std::hash<std::string>()(layout.root.string());
        hash = hash * 31 + std::hash<std::string>()(layout.package);
        return hash * 31 + std::hash<std::string>()(layout.direction);
    }
};
