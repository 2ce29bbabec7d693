/*
 * Builds the strip's list by copying the ground and then the fitting layers.
 */
#include "app/Project/LayerStrip.hpp"

namespace korvanta::app {

// With ground G and stored layers A, B (light only) and C, dark gives G, C, A and standard gives
// G, C, B, A.
std::vector<BuildEntry::Layer> LayerStrip::order(const BuildEntry& build, BuildAppearance appearance) {
    std::vector<BuildEntry::Layer> layers;
    if (build.ground) {
        layers.push_back(*build.ground);
    }
    for (auto it = build.layers.rbegin(); it != build.layers.rend(); ++it) {
        if (it->only == "light" && appearance == BuildAppearance::dark) {
            continue;
        }
        if (it->only == "dark" && appearance != BuildAppearance::dark) {
            continue;
        }
        layers.push_back(*it);
    }
    return layers;
}

} // namespace korvanta::app
