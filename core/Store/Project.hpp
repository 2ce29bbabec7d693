#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/Base/StateCoding.hpp"
#include "core/Base/StoreError.hpp"

namespace korvanta {

// The content of project.json.
struct Project {
    static constexpr std::int64_t currentSchema = StoreError::readableSchema;

    std::int64_t schema = currentSchema;
    Date created;
    // The highest set number ever handed out; new sets count on from it, so a deleted set's id
    // never comes back. Absent in projects written before it was kept.
    std::optional<std::int64_t> highestSet;

    nlohmann::json toJSON() const;
    // Throws StoreError::newerSchema for a newer schema, JSONDecode::Error otherwise.
    static Project fromJSON(const nlohmann::json& json);

    friend bool operator==(const Project&, const Project&) = default;
};

} // namespace korvanta
