#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/Layers/LayerPlan.hpp"

namespace korvanta {

// The prompts with which the image model draws the images of a layered build. Every prompt
// edits one reference image, "Image 1": the app icon in its light appearance. The texts are
// fixed; only the plan's own words are inserted, unchanged. All functions are pure.
class LayerPrompts {
public:
    // The version of these prompt texts.
    static constexpr std::string_view version = "1";

    // The ground: the icon's background alone, everything on it removed.
    static std::string ground(const LayerPlan& plan);
    // Dark's ground, generic.
    static std::string darkGround();
    // Dark's ground from the user's words.
    static std::string darkGround(std::string_view words);
    // Dark's ground of the plan, or nothing when the plan makes it in code.
    static std::optional<std::string> darkGround(const LayerPlan& plan);
    // One layer on its key background; no key means the layer's own.
    static std::string layer(const LayerPlan& plan, const LayerPlan::Layer& layer,
                             std::optional<LayerPlan::Key> key = std::nullopt);
    // Dark's copy of a layer drawn from words; no key means the layer's own.
    static std::string layerDark(const LayerPlan& plan, const LayerPlan::Layer& layer, std::string_view words,
                                 std::optional<LayerPlan::Key> key = std::nullopt);
    // A part that exists only in Dark.
    static std::string darkOnly(const LayerPlan::Layer& layer, LayerPlan::Key key);
    // "Leave out the background (...)" and the other layers shown in Default, without a full stop.
    static std::string leaveOut(const LayerPlan& plan, const LayerPlan::Layer& layer);
};

} // namespace korvanta
