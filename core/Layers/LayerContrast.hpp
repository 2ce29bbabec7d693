#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Layers/LayerBox.hpp"
#include "core/Layers/LayerImage.hpp"

namespace korvanta {

// Whether each layer stands out from what lies around it: along every layer's visible outline
// the mean Oklab colour of a thin band inside is compared with a thin band outside, cell by cell
// over 32-pixel cells, in Oklab units × 100.
class LayerContrast {
public:
    static constexpr double threshold = 8.0; // below it a cell is weak
    static constexpr double fadeShare = 0.45; // the weak share of an outline from which it fades

    struct Outline {
        std::string name;
        std::vector<int> inner; // ascending pixel indices, 2 to 6 pixels inside the layer's edge
        std::vector<int> outer; // ascending pixel indices, 2 to 6 pixels outside it
        int width = 0;          // the side of the frame
    };

    struct Measure {
        std::string name;
        std::optional<double> contrast; // the lower weighted median of the cells' contrasts
        double weak = 0;                // the share of the measured weight in weak cells
        std::optional<LayerBox> weakBox;

        bool fades() const { return contrast.has_value() && weak >= fadeShare; }
        friend bool operator==(const Measure&, const Measure&) = default;
    };

    // Layers bottom first; every mask holds side × side values. A layer loses its bands where a
    // layer above it covers them.
    static std::vector<Outline> outlines(const std::vector<std::pair<std::string, LayerImage::Mask>>& layers, int side);
    // The image is scaled to the outlines' frame first when it has another size.
    static std::vector<Measure> measure(const LayerImage& image, const std::vector<Outline>& outlines);

    // A measured cell: its key (row × cells per row + column), contrast and weight.
    struct Cell {
        int key = 0;
        double contrast = 0;
        double weight = 0;
    };
    // The measure of a list of measured cells in ascending key order, with n cells per row of a
    // frame of that side (exposed for the tests of the median and the weak share).
    static Measure summarise(const std::string& name, const std::vector<Cell>& cells, int side);
};

} // namespace korvanta
