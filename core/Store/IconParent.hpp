#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace korvanta {

// The icon a refinement started from.
struct IconParent {
    std::string set;
    std::string icon;

    // "set-001/blue-glass"
    std::string path() const { return set + "/" + icon; }

    nlohmann::json toJSON() const { return {{"set", set}, {"icon", icon}}; }
    static IconParent fromJSON(const nlohmann::json& json);

    friend bool operator==(const IconParent&, const IconParent&) = default;
};

} // namespace korvanta
