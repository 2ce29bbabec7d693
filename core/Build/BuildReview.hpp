#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Layers/LayerImage.hpp"
#include "core/Layers/LayerPlan.hpp"

namespace korvanta {

// The review of a built icon against its pick: the built icon (its Default appearance, else the
// composite) compared with the pick, each layer's edges measured, each layer's contrast measured
// in every appearance, and the sheets to look at. Written as out/review.json.
class BuildReview {
public:
    static constexpr const char* fileName = "review.json";
    // At most this many zooms of flagged boxes.
    static constexpr int maxZooms = 4;

    struct Result {
        nlohmann::json json;
        std::vector<std::filesystem::path> sheets;
        // One plain line per finding, then the plan's checks as a checklist.
        std::vector<std::string> lines;
    };

    // tile: the pick in its tile frame; layers: the fitted light layers, bottom first.
    static Result review(const LayerPlan& plan, const std::filesystem::path& folder, const LayerImage& tile,
                         const LayerImage& composite, const std::vector<std::pair<std::string, LayerImage>>& layers);
};

} // namespace korvanta
