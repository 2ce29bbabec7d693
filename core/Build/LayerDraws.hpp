#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Generator/ImageGenerator.hpp"
#include "core/Generator/ImageRequest.hpp"
#include "core/Layers/LayerPlan.hpp"

namespace korvanta {

// The images a layer plan has the image model draw, drawn into a build folder's layers/ as
// <name>.drawn.png (a 1254-pixel square) and remembered in layers/draws.json. An image is drawn
// again only when its prompt, the prompt texts' version, the provider, the model or its
// reference image changed, or when it is asked for by name.
class LayerDraws {
public:
    static constexpr const char* cacheName = "draws.json";
    static constexpr std::int64_t side = 1254;

    struct Item {
        std::string name;
        std::string prompt;
        // Image 1 of the request: the pick's reference, or the drawn ground for Dark's ground.
        std::filesystem::path reference;
        ImageRequest::Background background = ImageRequest::Background::opaque;
        // Drawn only after this item (its reference is that item's image).
        std::optional<std::string> after;
    };

    // ground, ground-dark (when the model draws Dark's ground), each layer bottom to top and the
    // drawn Dark copies "<layer>-dark". The references lie in the build folder.
    static std::vector<Item> items(const LayerPlan& plan, const std::filesystem::path& folder);
    static std::filesystem::path drawnFile(const std::filesystem::path& folder, const std::string& name);

    struct Settings {
        std::function<std::unique_ptr<ImageGenerator>()> generator;
        std::string provider;
        std::optional<std::string> model;
        std::optional<std::string> effort;
        std::set<std::string> redraw;
        int parallel = 3;
        double timeout = 480;
        // The clock value by which the last image must have ended; nothing for no budget.
        std::optional<double> deadline;
        double reserve = 30;
        double minimumSeconds = 60;
        std::function<double()> clock;
        std::function<void(const std::string&)> note;
        // Called after each image, from the thread that drew it.
        std::function<void()> onImage;
        const std::atomic<bool>* stop = nullptr;
    };

    struct Outcome {
        std::vector<std::string> drawn;
        std::vector<std::string> cached;
        // Images neither drawn nor cached: the budget ran out (or a stop came) first.
        std::vector<std::string> left;
        // "{tool} {model}" of the images' generator, from the cache when nothing was drawn.
        std::string engine;
        std::size_t total = 0;
    };

    // Draws what the cache does not hold, up to `parallel` at once. The first failure stops new
    // draws and is thrown once the running ones ended; images finished before it stay cached.
    static Outcome draw(const std::filesystem::path& folder, const std::vector<Item>& items, const Settings& settings,
                        const std::string& label);

    // The cache entry an item would have now (its reference must exist).
    static nlohmann::json key(const Item& item, const Settings& settings);
    // layers/draws.json, or an empty object when missing or unreadable.
    static nlohmann::json readCache(const std::filesystem::path& folder);
};

} // namespace korvanta
