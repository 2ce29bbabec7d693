/*
 * Holds the value type for a selectable model, comparable member by member and usable as a key in
 * unordered containers.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace korvanta::agent {

// One model a Codex chat can use.
struct CodexModel {
    std::string id;
    std::string displayName;
    bool isDefault = false;

    bool operator==(const CodexModel&) const = default;
};

} // namespace korvanta::agent

template <>
struct std::hash<korvanta::agent::CodexModel> {
    // Mixes in the same three members that equality compares, so equal models hash alike; a new
    // member belongs in both.
    std::size_t operator()(const korvanta::agent::CodexModel& model) const noexcept {
        std::size_t seed = std::hash<std::string>{}(model.id);
        seed ^= std::hash<std::string>{}(model.displayName) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        seed ^= std::hash<bool>{}(model.isDefault) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
