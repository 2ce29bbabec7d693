#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvanta {

// Which request parameters an OpenRouter image model takes and which values it allows, read from
// its entry in the images models listing.
struct OpenRouterCapabilities {
    // Closed range, both bounds included.
    struct Range {
        std::int64_t lower = 0;
        std::int64_t upper = 0;
        friend bool operator==(const Range&, const Range&) = default;
        friend auto operator<=>(const Range&, const Range&) = default;
    };

    // The allowed values of every "enum" parameter, in listing order.
    std::map<std::string, std::vector<std::string>> values;
    // The bounds of every "range" parameter with a valid range.
    std::map<std::string, Range> ranges;
    // Every listed parameter, whatever its type.
    std::set<std::string> fields;

    OpenRouterCapabilities() = default;
    // `fields` defaults to the names of `values` and `ranges`.
    OpenRouterCapabilities(std::map<std::string, std::vector<std::string>> values, std::map<std::string, Range> ranges,
                           std::optional<std::set<std::string>> fields = std::nullopt);

    // From a supported_parameters map (anything else gives an empty record).
    static OpenRouterCapabilities fromParameters(const nlohmann::json& parameters);
    // From one listing entry.
    static OpenRouterCapabilities fromEntry(const nlohmann::json& entry);

    // The model entries of a listing body: its "data" array of objects, or a top-level array of
    // objects; none for anything else, broken JSON included.
    static std::vector<nlohmann::json> entries(std::string_view body);
    // The capabilities of the first entry whose "id" is the model id.
    static std::optional<OpenRouterCapabilities> find(std::string_view model, std::string_view body);

    // The model lists the parameter and, when it lists values for it, the value is one of them.
    bool accepts(const std::string& name, const std::optional<std::string>& value) const;
    bool drawsTransparency() const;
    // False when the model lists output formats but no raster one.
    bool drawsRaster() const;
    // The listed resolution closest to the 1254 px render side.
    std::optional<std::string> resolution() const;

    friend bool operator==(const OpenRouterCapabilities&, const OpenRouterCapabilities&) = default;
};

} // namespace korvanta
