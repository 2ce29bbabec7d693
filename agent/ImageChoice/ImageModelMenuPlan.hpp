#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "agent/ImageChoice/ImageModelGroup.hpp"
#include "core/Generator/ImageModelOption.hpp"

namespace korvanta::agent {

// How a model menu is laid out, from the options and the current model: a row for a current id
// the options no longer hold, a "Recommended" section of the tested options, and the rest,
// flat or (when long and of several makers) in one submenu per maker.
struct ImageModelMenuPlan {
    // The rest below the recommended section: either flat, or grouped by maker.
    struct Rest {
        enum class Kind { flat, byMaker };
        Kind kind = Kind::flat;
        std::vector<ImageModelOption> options;  // flat
        std::vector<ImageModelGroup> groups;    // byMaker

        friend bool operator==(const Rest&, const Rest&) = default;
    };

    // A rest of up to this many options is never grouped.
    static constexpr std::size_t flatLimit = 12;

    std::optional<std::string> stale;
    std::vector<ImageModelOption> recommended;
    Rest rest;

    ImageModelMenuPlan() = default;
    ImageModelMenuPlan(const std::vector<ImageModelOption>& options, const std::optional<std::string>& current);

    friend bool operator==(const ImageModelMenuPlan&, const ImageModelMenuPlan&) = default;
};

} // namespace korvanta::agent
