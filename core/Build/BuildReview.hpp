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
// composite) compared with the pick, with the regions that differ listed and cropped; each
// layer's edges measured, with zooms of the flagged boxes and crops along the outline of the
// layers that warn most; each layer's contrast measured in every appearance that shows it; and
// the sheets to look at. Written as out/review.json; the zoom sheets of an earlier review go.
class BuildReview {
public:
    static constexpr const char* fileName = "review.json";
    // At most this many zooms of flagged boxes.
    static constexpr int maxZooms = 4;
    // Outline crops: for at most this many layers, one page of this many boxes along the outline
    // where it was flagged, each box an outline cell widened by the margin.
    static constexpr std::size_t maxOutlineLayers = 2;
    static constexpr int outlineColumns = 3;
    static constexpr int outlineRows = 2;
    static constexpr int outlineMargin = 16;

    struct Result {
        nlohmann::json json;
        std::vector<std::filesystem::path> sheets;
        // One plain line per finding, then the plan's checks as a checklist.
        std::vector<std::string> lines;
    };

    // tile: the pick in its tile frame; layers: the fitted light layers of the plan, bottom first.
    static Result review(const LayerPlan& plan, const std::filesystem::path& folder, const LayerImage& tile,
                         const LayerImage& composite, const std::vector<std::pair<std::string, LayerImage>>& layers);
};

} // namespace korvanta
