#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Layers/LayerBox.hpp"
#include "core/Layers/LayerImage.hpp"

namespace korvanta {

// Fits one drawn layer onto the concept: the uniform scale about the frame's centre, the shift
// and, for soft layers, the opacity that make the layer laid over what lies beneath it reproduce
// the concept best in the least-squares sense. The search runs coarse to fine on reduced planes;
// its candidate scales run in parallel, each into its own slot, and the choice is made in slot
// order afterwards, so the result never depends on the thread count.
class LayerFit {
public:
    // A placement: in a frame of side S the layer point (x, y) goes to
    // (S/2 + scale·(x − S/2) + dx, S/2 + scale·(y − S/2) + dy); opacity multiplies the alpha.
    struct Fit {
        double scale = 1;
        double dx = 0;
        double dy = 0;
        double opacity = 1;

        static Fit identity() { return {}; }
        // {"scale", "dx", "dy", "opacity"}, all numbers and all required; anything else throws a
        // nlohmann::json exception.
        static Fit fromJSON(const nlohmann::json& value);
        nlohmann::json toJSON() const;

        friend bool operator==(const Fit&, const Fit&) = default;
    };

    // Keyed: no hint, the layer was drawn in place in the full frame. Boxed: the layer belongs
    // inside this box of the concept.
    struct Mode {
        std::optional<LayerBox> box;

        static Mode keyed() { return {}; }
        static Mode boxed(const LayerBox& box) { return {box}; }
        friend bool operator==(const Mode&, const Mode&) = default;
    };

    struct Placement {
        LayerImage layer; // the layer warped into place, the concept's side
        Fit fit;
    };

    // 0.20, 0.25, …, 1.00.
    static const std::vector<double>& opacities();

    // Fails with LayerImage::Failure for a concept that is not a square tile (at least 64 and a
    // multiple of 4), an under image of another size, an empty or inverted box, or a layer without
    // any pixel above half alpha.
    static Placement fit(const LayerImage& layer, const LayerImage& conceptImage, const LayerImage& under, const Mode& mode,
                         bool soft);
    // Applies a fit to a square layer in its own frame.
    static LayerImage place(const LayerImage& layer, const Fit& fit);
    // The placement that maps the bounds' top-left corner onto the box's at the mean of the width
    // and height ratios.
    static Fit boxed(const LayerBox& bounds, const LayerBox& box, int side);
    // centre + step·k for k = −count … count.
    static std::vector<double> steps(double around, double by, int count);

    // The warp of a premultiplied side × side plane (exposed for the benchmarks and tests).
    static Plane warp(const Plane& premultiplied, int side, double scale, double dx, double dy);
};

} // namespace korvanta
