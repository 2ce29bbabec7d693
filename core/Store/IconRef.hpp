#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace korvanta {

// One reference image of a render: an icon of the project (set and icon) or an image file (path).
struct IconRef {
    std::optional<std::string> set;
    std::optional<std::string> icon;
    std::optional<std::string> path;

    static IconRef iconRef(std::string set, std::string icon) { return {std::move(set), std::move(icon), std::nullopt}; }
    static IconRef file(std::string path) { return {std::nullopt, std::nullopt, std::move(path)}; }

    nlohmann::json toJSON() const;
    static IconRef fromJSON(const nlohmann::json& json);

    friend bool operator==(const IconRef&, const IconRef&) = default;
};

} // namespace korvanta
