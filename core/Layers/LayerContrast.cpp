/*
 * Measures how well each layer's edge stands out, by comparing colours just inside and just
 * outside it. outlines turns the layer masks into bands of pixel indices for a square of a given
 * side; measure then reads an image along those bands, averages them per 32 pixel cell, and hands
 * the cells of each outline to summarise. The outlines depend only on the masks, so one set can
 * serve several images.
 */
#include "core/Layers/LayerContrast.hpp"

#include <algorithm>
#include <cmath>

namespace korvanta {

std::vector<LayerContrast::Outline> LayerContrast::outlines(
    const std::vector<std::pair<std::string, LayerImage::Mask>>& layers, int side) {
    const std::size_t count = side < 1 ? 0 : static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    for (const auto& [name, mask] : layers) {
        if (side < 1 || mask.size() != count) {
            throw LayerImage::Failure("the mask of " + name + " is not " + std::to_string(side) + "x" + std::to_string(side));
        }
    }
    std::vector<Outline> result(layers.size());
    LayerImage::Mask covered(count, 0);
    // Runs from the last layer to the first, so covered holds the masks of the later layers, which
    // hide this one; its own mask joins only after its bands are taken.
    for (std::size_t index = layers.size(); index-- > 0;) {
        const LayerImage::Mask& mask = layers[index].second;
        LayerImage::Mask outside(count);
        for (std::size_t i = 0; i < count; ++i) {
            outside[i] = mask[i] ? 0 : 1;
        }
        const LayerImage::Mask outside6 = LayerImage::dilated(outside, side, side, 6);
        const LayerImage::Mask outside1 = LayerImage::dilated(outside, side, side, 1);
        const LayerImage::Mask inside6 = LayerImage::dilated(mask, side, side, 6);
        const LayerImage::Mask inside1 = LayerImage::dilated(mask, side, side, 1);
        Outline& outline = result[index];
        outline.name = layers[index].first;
        outline.width = side;
        for (std::size_t i = 0; i < count; ++i) {
            if (covered[i]) {
                continue;
            }
            // The bands lie within a dilation of 6 but outside one of 1, which leaves out the
            // pixels right at the edge, where the two sides may blend.
            if (mask[i] && outside6[i] && !outside1[i]) {
                outline.inner.push_back(static_cast<int>(i));
            }
            if (!mask[i] && inside6[i] && !inside1[i]) {
                outline.outer.push_back(static_cast<int>(i));
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            covered[i] = covered[i] || mask[i] ? 1 : 0;
        }
    }
    return result;
}

LayerContrast::Measure LayerContrast::summarise(const std::string& name, const std::vector<Cell>& cells, int side) {
    Measure measure{name, std::nullopt, 0.0, std::nullopt};
    // Without cells there is no median, and the division by total below would be 0 / 0.
    if (cells.empty()) {
        return measure;
    }
    std::vector<Cell> sorted = cells;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Cell& a, const Cell& b) { return a.contrast < b.contrast; });
    double total = 0;
    for (const Cell& cell : cells) {
        total += cell.weight;
    }
    double running = 0;
    for (const Cell& cell : sorted) {
        running += cell.weight;
        // This picks the weighted median: with contrasts 5, 20 and 40 of weights 10, 30 and 20 the
        // total is 60, and 20 is taken because its running weight of 40, doubled, is the first to
        // reach 60.
        if (2.0 * running >= total) {
            measure.contrast = cell.contrast;
            break;
        }
    }
    const int n = (side + 31) / 32;
    double weak = 0;
    for (const Cell& cell : cells) {
        if (!(cell.contrast < threshold)) {
            continue;
        }
        weak += cell.weight;
        // For a side of 100 there are 4 cells per row, so key 7 is column 3 of row 1, and its box
        // [96, 32, 100, 64] is cut at the side.
        const int x0 = 32 * (cell.key % n);
        const int y0 = 32 * (cell.key / n);
        const LayerBox box{x0, y0, std::min(x0 + 32, side), std::min(y0 + 32, side)};
        if (!measure.weakBox) {
            measure.weakBox = box;
        } else {
            LayerBox& u = *measure.weakBox;
            u = {std::min(u.x0, box.x0), std::min(u.y0, box.y0), std::max(u.x1, box.x1), std::max(u.y1, box.y1)};
        }
    }
    measure.weak = weak / total;
    return measure;
}

std::vector<LayerContrast::Measure> LayerContrast::measure(const LayerImage& given, const std::vector<Outline>& outlines) {
    std::vector<Measure> result;
    if (outlines.empty()) {
        return result;
    }
    // Every outline is read at the first one's side, so all of them must come from the same
    // square.
    const int side = outlines.front().width;
    const LayerImage image = given.width() == side && given.height() == side ? given : given.resized(side, side);
    const Plane& p = image.pixels();
    const int n = (side + 31) / 32;
    const std::size_t cellCount = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    const std::size_t pixelCount = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    for (const Outline& outline : outlines) {
        std::vector<Float3> innerSum(cellCount), outerSum(cellCount);
        std::vector<int> innerCount(cellCount, 0), outerCount(cellCount, 0);
        auto gather = [&](const std::vector<int>& band, std::vector<Float3>& sums, std::vector<int>& counts) {
            for (int index : band) {
                const auto i = static_cast<std::size_t>(index);
                // A negative index becomes a huge unsigned value and fails the same range test;
                // pixels at half alpha or less are not counted.
                if (i >= pixelCount || !(p[i * 4 + 3] > 0.5f)) {
                    continue;
                }
                const std::size_t cell = static_cast<std::size_t>((index / side) / 32) * static_cast<std::size_t>(n) +
                                         static_cast<std::size_t>((index % side) / 32);
                sums[cell] = sums[cell] + LayerImage::oklab({p[i * 4], p[i * 4 + 1], p[i * 4 + 2]});
                ++counts[cell];
            }
        };
        gather(outline.inner, innerSum, innerCount);
        gather(outline.outer, outerSum, outerCount);
        std::vector<Cell> cells;
        for (std::size_t k = 0; k < cellCount; ++k) {
            // A cell needs at least 8 pixels of both bands, and the smaller count is its weight,
            // so an edge that barely touches a cell weighs little. An outline with no such cell
            // still gets a Measure, without a contrast.
            if (innerCount[k] < 8 || outerCount[k] < 8) {
                continue;
            }
            const Float3 inner = innerSum[k] / static_cast<float>(innerCount[k]);
            const Float3 outer = outerSum[k] / static_cast<float>(outerCount[k]);
            cells.push_back(Cell{static_cast<int>(k), 100.0 * static_cast<double>((inner - outer).length()),
                                 static_cast<double>(std::min(innerCount[k], outerCount[k]))});
        }
        result.push_back(summarise(outline.name, cells, side));
    }
    return result;
}

} // namespace korvanta
