#pragma once

#include <vector>

#include "app/Project/BuildAppearance.hpp"
#include "core/Build/BuildEntry.hpp"

namespace korvanta::app {

// Which layers of a build the layer strip shows for an appearance, and in which order.
class LayerStrip {
public:
    // The ground first when there is one, then the layers in reverse order; a layer marked
    // "light" is left out of the dark appearance, one marked "dark" out of every other.
    static std::vector<BuildEntry::Layer> order(const BuildEntry& build, BuildAppearance appearance);
};

// The layer shown over the whole window.
struct LayerLightbox {
    BuildEntry build;
    BuildAppearance appearance = BuildAppearance::standard;
    long index = 0;

    bool operator==(const LayerLightbox&) const = default;
};

} // namespace korvanta::app
