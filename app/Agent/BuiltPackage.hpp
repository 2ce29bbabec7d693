#pragma once

#include <filesystem>
#include <string>

namespace korvanta::app {

// An icon package the chat's agent built during a turn. Identified by its file location.
struct BuiltPackage {
    std::filesystem::path url;
    std::string set;
    std::string slug;
    // The build's direction name.
    std::string direction;

    const std::filesystem::path& id() const { return url; }

    bool operator==(const BuiltPackage&) const = default;
};

} // namespace korvanta::app
