#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Build/BuildLayer.hpp"
#include "core/Layers/LayerPlan.hpp"

namespace korvanta {

// The Icon Composer package a layered build hands over: <name>.icon with an Assets folder of
// images and the document icon.json (two groups: the subject layers, then the ground).
class IconPackage {
public:
    // One subject layer to write.
    struct Layer {
        std::string name;
        // Has a tinted-appearance image <name>-mono.png.
        bool hero = false;
        // Has a dark-appearance image <name>-dark.png.
        bool dark = false;
        // Shows in one appearance only; absent = in all.
        std::optional<LayerPlan::Layer::Only> only;

        friend bool operator==(const Layer&, const Layer&) = default;
    };

    // What a package reads back as: the ground layer and the other layers, in document order,
    // their images as paths relative to the base folder the reader was given.
    struct Contents {
        std::optional<BuildLayer> ground;
        std::vector<BuildLayer> layers;

        friend bool operator==(const Contents&, const Contents&) = default;
    };

    static constexpr const char* ground = "ground.png";
    static constexpr const char* groundDark = "ground-dark.png";
    static constexpr const char* documentName = "icon.json";
    static constexpr const char* assetsName = "Assets";

    // <name>-mono.png, else <name>-dark.png, else <name>.png; mono wins.
    static std::string assetName(std::string_view name, bool mono, bool dark);

    // The icon.json document; the subject group lists the given layers last first.
    static nlohmann::json document(const std::vector<Layer>& layers, std::string_view tintedGround);

    // Writes the package whole: a hidden staged folder beside it gets Assets (each entry of
    // `assets` copied under its name) and icon.json, then replaces whatever stood at the package
    // path in one step. On failure the staged folder is removed and the old package stays.
    // Asset and layer names must be plain file names (StoreError::invalidArgument
    // before anything is written). Throws StoreError::io.
    static void write(const std::filesystem::path& package, const std::vector<Layer>& layers,
                      const std::map<std::string, std::filesystem::path>& assets, std::string_view tintedGround);

    // Reads a package's layers; nothing when icon.json is missing, unparsable or not shaped like
    // a document. Never throws.
    static std::optional<Contents> layers(const std::filesystem::path& package, const std::filesystem::path& base);
    // Reads the layers of icon.json bytes, with image paths "<prefix><image>".
    static std::optional<Contents> documentLayers(std::string_view document, const std::string& prefix);

    // The standardised path of `url` without the standardised base and "/" when it lies below the
    // base; otherwise the whole standardised path.
    static std::string relative(const std::filesystem::path& url, const std::filesystem::path& base);
};

} // namespace korvanta
