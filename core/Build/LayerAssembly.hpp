#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/Build/IconPackage.hpp"
#include "core/Layers/LayerCompare.hpp"
#include "core/Layers/LayerImage.hpp"
#include "core/Layers/LayerPlan.hpp"

namespace korvanta {

// Turns the drawn images of a build folder into fitted layers in the pick's 1024-pixel tile frame:
// each layer keyed out, the ground's colour cast taken off it, fitted onto the pick over what lies
// beneath it, with its Dark copy and (for every layer the tinted appearances show) its mono copy; the ground with its Dark and tinted forms; the composite of Default and its comparison
// with the pick. Everything is written into layers/ (and the sheets into out/).
class LayerAssembly {
public:
    struct Result {
        LayerImage tile;
        LayerImage composite;
        LayerCompare::Result compare;
        // The layers as the package takes them, bottom to top, and the files of its Assets.
        std::vector<IconPackage::Layer> packageLayers;
        std::map<std::string, std::filesystem::path> assets;
        // Fitted light layers by name, bottom to top.
        std::vector<std::pair<std::string, LayerImage>> layers;
        std::vector<std::filesystem::path> sheets;
        std::vector<std::string> warnings;
        // The layers the ground's colour cast was taken off.
        std::vector<std::string> uncast;
    };

    // The dimming of Dark's ground for "dim".
    static constexpr float dimFactor = 0.6f;

    // Needs src/tile.png and the drawn images of the plan (LayerDraws). Throws LayerImage::Failure
    // or StoreError.
    static Result assemble(const LayerPlan& plan, const std::filesystem::path& folder);

    // The ground's colour as a cast to take off the layers: the sRGB of its median colour over its
    // solid inside; nothing for a ground with too little of it.
    static std::optional<Float3> castOf(const LayerImage& ground);

    // The light layer keyed for its key and brought to the tile's side.
    static LayerImage unkeyed(const LayerImage& drawn, LayerPlan::Key key, int side);
};

} // namespace korvanta
