/*
 * Measures how far a built icon departs from its pick and leaves the findings as PNG sheets, a
 * JSON report and plain text lines. The work runs in one pass: old zooms are cleared, one image is
 * chosen to stand for the built icon, and then come the comparison, the edge measures, the outline
 * crops and the contrast check. Each step appends to the same result, so the order of steps is
 * also the order of sheets and lines. The crops and the contrast check add to the per-layer
 * entries made by the edge step and must follow it. The report is written last, when the sheets
 * and lines are complete.
 */
#include "core/Build/BuildReview.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <system_error>

#include "core/Base/AtomicFile.hpp"
#include "core/Build/ICTool.hpp"
#include "core/Layers/LayerCompare.hpp"
#include "core/Layers/LayerContrast.hpp"
#include "core/Layers/LayerEdge.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

using Named = std::pair<std::string, LayerImage>;

// Rounds to the nearest multiple of step: 0.98765 with a step of 0.001 becomes 988 steps, about
// 0.988.
double rounded(double value, double step) { return std::round(value / step) * step; }

// A rendition brought into the pick's tile frame, as the layers are.
LayerImage inTileFrame(const LayerImage& image, int side) {
    // Only the width is compared, and a differing tile is resized to a square of the pick's side
    // so that pixels can be matched one to one.
    LayerImage tile = LayerImage::tile(image).tile;
    return tile.width() == side ? tile : tile.resized(side, side);
}

// The comparisons are strict, so boxes that merely touch do not meet: with x from 0 to 10 and from
// 10 to 20, the test 10 < 10 fails.
bool meets(const LayerBox& a, const LayerBox& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

// Gives the smallest box that covers both, including any gap between them.
LayerBox joined(const LayerBox& a, const LayerBox& b) {
    return LayerBox{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// One factor is widened first so that the product is computed in 64 bits.
std::int64_t areaOf(const LayerBox& box) { return static_cast<std::int64_t>(box.width()) * box.height(); }

// The layers a rendition shows: Dark hides light-only layers, every other rendition dark-only ones.
std::vector<Named> shownIn(bool dark, const LayerPlan& plan, const std::vector<Named>& layers) {
    std::vector<Named> shown;
    for (const Named& layer : layers) {
        auto planned = std::find_if(plan.layers.begin(), plan.layers.end(),
                                    [&](const LayerPlan::Layer& entry) { return entry.name == layer.first; });
        // A layer the plan does not name gets an empty value here. An empty optional is unequal to
        // both light and dark, so such a layer, like one without a restriction, is shown in every
        // rendition.
        const auto only = planned == plan.layers.end() ? std::nullopt : planned->only;
        if (only != (dark ? LayerPlan::Layer::Only::light : LayerPlan::Layer::Only::dark)) {
            shown.push_back(layer);
        }
    }
    return shown;
}

// Removes the zoom sheets of an earlier review, so that out/ holds only this one's.
void removeEarlierZooms(const fs::path& out) {
    // Files are gathered first and removed afterwards, because it is unspecified whether an
    // iterator still sees entries removed while it runs. A missing folder sets the error code and
    // leaves the list empty, and a file that cannot be removed is passed over.
    std::error_code error;
    std::vector<fs::path> earlier;
    for (fs::directory_iterator it(out, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("zoom-") && name.ends_with(".png")) {
            earlier.push_back(it->path());
        }
    }
    for (const fs::path& file : earlier) {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

// Rounds down, so 0.999 reads as 99 and a near match is not reported as 100. The small offset
// makes up for binary fractions: 0.29 * 100 gives slightly less than 29 and would otherwise print
// as 28.
std::string percent(double score) { return std::to_string(static_cast<int>(std::floor(score * 100.0 + 1e-9))); }

} // namespace

BuildReview::Result BuildReview::review(const LayerPlan& plan, const fs::path& folder, const LayerImage& tile,
                                        const LayerImage& composite, const std::vector<Named>& layers) {
    const fs::path out = folder / "out";
    const fs::path renders = out / "renders";
    const int side = tile.width();
    Result result;
    nlohmann::json json = nlohmann::json::object();
    // This must come before the first new zoom is written, since the new sheets match the same
    // name pattern and would be deleted too.
    removeEarlierZooms(out);
    auto relative = [&](const fs::path& file) { return fs::relative(file, folder).string(); };

    // The renditions that exist, in their order, in the tile frame.
    std::vector<Named> renditions;
    for (std::string_view name : ICTool::renditions) {
        const fs::path file = renders / (std::string(name) + ".png");
        if (fs::is_regular_file(file)) {
            renditions.emplace_back(std::string(name), inTileFrame(LayerImage::read(file), side));
        }
    }
    // Only the first entry is tested, so Default has to lead ICTool::renditions to be found. If
    // its file is missing and another rendition comes first, the composite stands in for the built
    // icon.
    const bool rendered = !renditions.empty() && renditions.front().first == "Default";
    const LayerImage built = rendered ? renditions.front().second : composite;
    const std::string builtLabel = rendered ? "Default" : "composite";
    json["built"] = builtLabel;
    const std::vector<LayerImage::Item> pair{{"pick", tile}, {builtLabel, built}};

    // The built icon against the pick, with the regions that differ listed and cropped.
    const LayerCompare::Result compare = LayerCompare::compare(tile, built);
    const fs::path comparePicture = out / "compare.png";
    LayerCompare::picture(tile, built, builtLabel, compare).write(comparePicture);
    result.sheets.push_back(comparePicture);
    // The report keeps three decimals, while the text line below works from the unrounded score.
    json["score"] = rounded(compare.score, 0.001);
    nlohmann::json regions = nlohmann::json::array();
    std::vector<LayerBox> regionBoxes;
    for (const LayerCompare::Region& region : compare.regions) {
        regions.push_back({{"box", region.box.toJSON()}, {"area", region.area}});
        regionBoxes.push_back(region.box);
    }
    json["regions"] = regions;
    result.lines.push_back("compare with the pick: " + percent(compare.score) + "% alike" +
                           (compare.regions.empty() ? ""
                                                    : ", " + std::to_string(compare.regions.size()) +
                                                          " region(s) differ (framed in out/compare.png)"));
    for (std::size_t i = 0; i < compare.regions.size(); ++i) {
        result.lines.push_back("region " + std::to_string(i + 1) + " differs at " +
                               compare.regions[i].box.description() + ": " + std::to_string(compare.regions[i].area) +
                               " px differ strongly");
    }
    if (!regionBoxes.empty()) {
        const fs::path crops = out / "zoom-regions.png";
        // As many columns as regions and a single row put all crops on one page: three regions
        // make a page of three by one, and front() is that page. The check above keeps an empty
        // list out.
        LayerImage::cropSheets(pair, regionBoxes, static_cast<int>(regionBoxes.size()), 1).front().write(crops);
        result.sheets.push_back(crops);
        json["regionSheet"] = relative(crops);
    }

    // Edges of each layer the built icon shows, with zooms of what they flag.
    const std::vector<Named> shown = shownIn(false, plan, layers);
    // The same index is used below for shown, edges and layerFindings, so measure has to return
    // one entry for each shown layer, in the same order.
    const std::vector<LayerEdge::Measure> edges = LayerEdge::measure(tile, built, shown);
    nlohmann::json layerFindings = nlohmann::json::array();
    int zooms = 0;
    for (const LayerEdge::Measure& measure : edges) {
        nlohmann::json finding{{"name", measure.name}};
        // Records one flagged box in the finding and the text lines. The zoom counter is shared by
        // all layers, so once maxZooms pictures are written, later boxes are still listed but get
        // no picture.
        auto flag = [&](const char* what, const std::optional<LayerBox>& box) {
            if (!box) {
                return;
            }
            finding[what] = box->toJSON();
            std::string line = measure.name + ": " + what + " at " + box->description();
            if (zooms < maxZooms) {
                const fs::path zoom = out / ("zoom-" + std::to_string(++zooms) + ".png");
                LayerImage::zoom(pair, *box, 512).write(zoom);
                result.sheets.push_back(zoom);
                // Indexing a key that is not there yet creates a null, which push_back turns into
                // an array.
                finding["sheets"].push_back(relative(zoom));
                line += " (" + relative(zoom) + ")";
            }
            result.lines.push_back(line);
        };
        flag("rough", measure.rough);
        flag("banded", measure.banded);
        flag("mottled", measure.mottled);
        if (measure.colourShift) {
            // The measured shift is recorded whenever there is one; the text line appears only
            // when offColour holds.
            finding["colourShift"] = rounded(*measure.colourShift, 0.01);
            if (measure.offColour()) {
                result.lines.push_back(measure.name + ": colour shift " +
                                       std::to_string(static_cast<int>(std::lround(*measure.colourShift))) +
                                       " from the pick");
            }
        }
        // A layer with nothing flagged is added as well, which keeps the positions in step with
        // edges.
        layerFindings.push_back(finding);
    }

    // Crops along the outline of the layers whose edges warn most: rough before banded, then the
    // larger flagged area, then the higher layer.
    std::vector<std::size_t> warned;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        if (edges[i].rough || edges[i].banded) {
            warned.push_back(i);
        }
    }
    // Needs a layer with a rough or a banded box, because the last branch dereferences banded
    // unchecked. The indices in warned meet this.
    auto flagged = [&](std::size_t i) {
        const LayerEdge::Measure& m = edges[i];
        return m.rough && m.banded ? joined(*m.rough, *m.banded) : m.rough ? *m.rough : *m.banded;
    };
    // A rough layer with a flagged area of 100 goes before a merely banded one with 900. Area
    // counts only between layers of the same kind, and since layers run bottom first, the larger
    // index is the higher layer.
    std::stable_sort(warned.begin(), warned.end(), [&](std::size_t a, std::size_t b) {
        if (edges[a].rough.has_value() != edges[b].rough.has_value()) {
            return edges[a].rough.has_value();
        }
        if (areaOf(flagged(a)) != areaOf(flagged(b))) {
            return areaOf(flagged(a)) > areaOf(flagged(b));
        }
        return a > b;
    });
    if (warned.size() > maxOutlineLayers) {
        warned.resize(maxOutlineLayers);
    }
    for (std::size_t i : warned) {
        // Marks each pixel covered by any layer above this one. For the top layer the loop does
        // not run and the mask stays zero.
        LayerImage::Mask hidden(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0);
        for (std::size_t above = i + 1; above < shown.size(); ++above) {
            const LayerImage::Mask mask = shown[above].second.mask();
            for (std::size_t k = 0; k < hidden.size(); ++k) {
                hidden[k] = hidden[k] || mask[k];
            }
        }
        std::vector<LayerBox> boxes;
        const LayerBox near = flagged(i);
        for (const LayerBox& box :
             LayerImage::outlineBoxes(shown[i].second.mask(), hidden, side, LayerImage::outlineCell, outlineMargin)) {
            // Keeps outline boxes that overlap the flagged area, up to 3 * 2 = 6, which is what
            // the single page taken by front() holds.
            if (meets(box, near) && boxes.size() < static_cast<std::size_t>(outlineColumns * outlineRows)) {
                boxes.push_back(box);
            }
        }
        if (boxes.empty()) {
            continue;
        }
        const fs::path crops = out / ("zoom-" + edges[i].name + "-outline.png");
        LayerImage::cropSheets(pair, boxes, outlineColumns, outlineRows).front().write(crops);
        result.sheets.push_back(crops);
        layerFindings[i]["sheets"].push_back(relative(crops));
        result.lines.push_back(edges[i].name + ": its outline where it warns, pick beside " + builtLabel + ", in " +
                               relative(crops));
    }

    // Contrast of each layer's outline in every appearance, over the layers that appearance shows.
    for (bool dark : {false, true}) {
        const std::vector<Named> set = dark ? shownIn(true, plan, layers) : shown;
        std::vector<std::pair<std::string, LayerImage::Mask>> masks;
        for (const auto& [name, image] : set) {
            masks.emplace_back(name, image.mask());
        }
        const auto outlines = LayerContrast::outlines(masks, side);
        for (const auto& [rendition, image] : renditions) {
            if ((rendition == "Dark") != dark) {
                continue;
            }
            for (const LayerContrast::Measure& measure : LayerContrast::measure(image, outlines)) {
                if (!measure.fades()) {
                    continue;
                }
                bool known = false;
                for (nlohmann::json& finding : layerFindings) {
                    if (finding["name"] == measure.name) {
                        finding["fadesIn"].push_back(rendition);
                        known = true;
                    }
                }
                // Dark-only layers were left out of the edge step and have no entry yet. The one
                // added here is found again if the layer fades in a further rendition.
                if (!known) {
                    layerFindings.push_back({{"name", measure.name}, {"fadesIn", {rendition}}});
                }
                result.lines.push_back(measure.name + ": fades in " + rendition);
            }
        }
    }
    json["layers"] = layerFindings;

    // The appearances side by side.
    if (!renditions.empty()) {
        // Starting with one empty row keeps back() valid. Seven appearances would fill rows of
        // three, three and one.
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
        sheets.push_back(relative(sheet));
    }
    json["sheets"] = sheets;
    json["lines"] = result.lines;
    // An exception in an earlier step means that this call writes no report.
    AtomicFile::write(json.dump(2) + "\n", out / fileName);
    result.json = json;
    return result;
}

} // namespace korvanta
