#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/Base/StateCoding.hpp"
#include "core/Base/StoreError.hpp"

namespace korvanta {

// The content of project.json.
struct Project {
    static constexpr std::int64_t currentSchema = StoreError::readableSchema;

    std::int64_t schema = currentSchema;
    Date created;

    nlohmann::json toJSON() const;
    // Throws StoreError::newerSchema for a newer schema, JSONDecode::Error otherwise.
    static Project fromJSON(const nlohmann::json& json);

    friend bool operator==(const Project&, const Project&) = default;
};

} // namespace korvanta
