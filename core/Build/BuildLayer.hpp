#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace korvanta {

// One layer of a finished build: its name and its images, paths relative to the build folder.
struct BuildLayer {
    std::string name;
    std::string image;
    std::optional<std::string> dark;
    std::optional<std::string> tinted;
    // "light" or "dark" when the layer shows in that appearance alone; taken as written.
    std::optional<std::string> only;

    BuildLayer() = default;
    BuildLayer(std::string name, std::string image, std::optional<std::string> dark = std::nullopt,
               std::optional<std::string> tinted = std::nullopt, std::optional<std::string> only = std::nullopt)
        : name(std::move(name)), image(std::move(image)), dark(std::move(dark)), tinted(std::move(tinted)),
          only(std::move(only)) {}

    // "dark" and "tinted" are always written (null when none); "only" only when present.
    nlohmann::json toJSON() const;
    // Throws JSONDecode::Error when "name" or "image" is missing or a member has the wrong type.
    static BuildLayer fromJSON(const nlohmann::json& json);

    friend bool operator==(const BuildLayer&, const BuildLayer&) = default;
};

} // namespace korvanta
