#include "core/Build/BuildReview.hpp"

#include <cmath>
#include <optional>

#include "core/Base/AtomicFile.hpp"
#include "core/Build/ICTool.hpp"
#include "core/Layers/LayerCompare.hpp"
#include "core/Layers/LayerContrast.hpp"
#include "core/Layers/LayerEdge.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

double rounded(double value, double step) { return std::round(value / step) * step; }

// A rendition brought into the pick's tile frame, as the layers are.
LayerImage inTileFrame(const LayerImage& image, int side) {
    LayerImage tile = LayerImage::tile(image).tile;
    return tile.width() == side ? tile : tile.resized(side, side);
}

} // namespace

BuildReview::Result BuildReview::review(const LayerPlan& plan, const fs::path& folder, const LayerImage& tile,
                                        const LayerImage& composite,
                                        const std::vector<std::pair<std::string, LayerImage>>& layers) {
    const fs::path out = folder / "out";
    const fs::path renders = out / "renders";
    const int side = tile.width();
    Result result;
    nlohmann::json json = nlohmann::json::object();

    // The renditions that exist, in their order, in the tile frame.
    std::vector<std::pair<std::string, LayerImage>> renditions;
    for (std::string_view name : ICTool::renditions) {
        const fs::path file = renders / (std::string(name) + ".png");
        if (fs::is_regular_file(file)) {
            renditions.emplace_back(std::string(name), inTileFrame(LayerImage::read(file), side));
        }
    }
    const bool rendered = !renditions.empty() && renditions.front().first == "Default";
    const LayerImage built = rendered ? renditions.front().second : composite;
    const std::string builtLabel = rendered ? "Default" : "composite";
    json["built"] = builtLabel;

    // The built icon against the pick.
    const LayerCompare::Result compare = LayerCompare::compare(tile, built);
    const fs::path comparePicture = out / "compare.png";
    LayerCompare::picture(tile, built, builtLabel, compare).write(comparePicture);
    result.sheets.push_back(comparePicture);
    json["score"] = rounded(compare.score, 0.001);
    nlohmann::json regions = nlohmann::json::array();
    for (const LayerCompare::Region& region : compare.regions) {
        regions.push_back(region.box.toJSON());
    }
    json["regions"] = regions;
    result.lines.push_back("compare with the pick: " + std::to_string(static_cast<int>(std::lround(compare.score * 100))) +
                           "% alike" + (compare.regions.empty() ? "" : ", " + std::to_string(compare.regions.size()) +
                                                                         " region(s) differ"));

    // Edges of each layer, with zooms of what they flag.
    std::vector<std::pair<std::string, LayerImage>> bottomFirst = layers;
    const std::vector<LayerEdge::Measure> edges = LayerEdge::measure(tile, built, bottomFirst);
    nlohmann::json layerFindings = nlohmann::json::array();
    int zooms = 0;
    for (const LayerEdge::Measure& measure : edges) {
        nlohmann::json finding{{"name", measure.name}};
        auto flag = [&](const char* what, const std::optional<LayerBox>& box) {
            if (!box) {
                return;
            }
            finding[what] = box->toJSON();
            result.lines.push_back(measure.name + ": " + what + " at " + box->description());
            if (zooms < maxZooms) {
                const fs::path zoom = out / ("zoom-" + std::to_string(++zooms) + ".png");
                LayerImage::zoom({{"pick", tile}, {builtLabel, built}}, *box, 512).write(zoom);
                result.sheets.push_back(zoom);
            }
        };
        flag("rough", measure.rough);
        flag("banded", measure.banded);
        flag("mottled", measure.mottled);
        if (measure.colourShift) {
            finding["colourShift"] = rounded(*measure.colourShift, 0.01);
            if (measure.offColour()) {
                result.lines.push_back(measure.name + ": colour shift " + std::to_string(*measure.colourShift));
            }
        }
        layerFindings.push_back(finding);
    }

    // Contrast of each layer's outline in every appearance.
    std::vector<std::pair<std::string, LayerImage::Mask>> masks;
    for (const auto& [name, image] : layers) {
        masks.emplace_back(name, image.mask());
    }
    const auto outlines = LayerContrast::outlines(masks, side);
    for (const auto& [rendition, image] : renditions) {
        for (const LayerContrast::Measure& measure : LayerContrast::measure(image, outlines)) {
            if (!measure.fades()) {
                continue;
            }
            for (nlohmann::json& finding : layerFindings) {
                if (finding["name"] == measure.name) {
                    finding["fadesIn"].push_back(rendition);
                }
            }
            result.lines.push_back(measure.name + ": fades in " + rendition);
        }
    }
    json["layers"] = layerFindings;

    // The appearances side by side.
    if (!renditions.empty()) {
        std::vector<std::vector<LayerImage::Item>> rows(1);
        for (const auto& [rendition, image] : renditions) {
            if (rows.back().size() == 3) {
                rows.emplace_back();
            }
            rows.back().emplace_back(rendition, image.onCheckerboard(32));
        }
        const fs::path appearances = out / "appearances.png";
        LayerImage::sheet(rows, 256).write(appearances);
        result.sheets.push_back(appearances);
    }

    json["checks"] = plan.checks;
    for (const std::string& check : plan.checks) {
        result.lines.push_back("check: " + check);
    }
    nlohmann::json sheets = nlohmann::json::array();
    for (const fs::path& sheet : result.sheets) {
        sheets.push_back(fs::relative(sheet, folder).string());
    }
    json["sheets"] = sheets;
    json["lines"] = result.lines;
    AtomicFile::write(json.dump(2) + "\n", out / fileName);
    result.json = json;
    return result;
}

} // namespace korvanta
