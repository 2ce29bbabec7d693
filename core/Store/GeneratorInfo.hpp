#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace korvanta {

// What drew an icon's image: the back-end's tool name and its model.
struct GeneratorInfo {
    std::string tool;
    std::string model;

    nlohmann::json toJSON() const { return {{"tool", tool}, {"model", model}}; }
    static GeneratorInfo fromJSON(const nlohmann::json& json);

    friend bool operator==(const GeneratorInfo&, const GeneratorInfo&) = default;
};

} // namespace korvanta
