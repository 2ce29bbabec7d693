#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/Base/StateCoding.hpp"

namespace korvanta {
class ProjectStore;
}

namespace korvanta::agent {
class ConversationScope;
}

namespace korvanta::app {

// An icon package the chat's agent built during a turn. Identified by its file location.
struct BuiltPackage {
    std::filesystem::path url;
    std::string set;
    std::string slug;
    // The build's direction name.
    std::string direction;

    const std::filesystem::path& id() const { return url; }

    // The packages the chat's own processes (`hosts`) built during the turn that began at
    // `since`, oldest first. `touched` holds the keys (set id, "/", slug) of the icons whose
    // builds changed since shortly before the turn, absent when the chat has no owner to ask;
    // then a set chat inspects every icon folder of its set. Reads the build folders.
    static std::vector<BuiltPackage> made(const ProjectStore& store, const agent::ConversationScope& scope,
                                          const std::set<std::int32_t>& hosts,
                                          const std::optional<std::set<std::string>>& touched, Date since);

    bool operator==(const BuiltPackage&) const = default;
};

} // namespace korvanta::app
