#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/Store/StateCoding.hpp"

namespace korvanta {

// The content of project.json.
struct Project {
    static constexpr std::int64_t currentSchema = 1;

    std::int64_t schema = currentSchema;
    Date created;

    nlohmann::json toJSON() const;
    // Throws StoreError::newerSchema for a newer schema, JSONDecode::Error otherwise.
    static Project fromJSON(const nlohmann::json& json);

    friend bool operator==(const Project&, const Project&) = default;
};

} // namespace korvanta
