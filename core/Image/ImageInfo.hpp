#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace korvanta {

// Size and transparency of an icon's icon.png.
struct ImageInfo {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool alpha = false;

    nlohmann::json toJSON() const { return {{"width", width}, {"height", height}, {"alpha", alpha}}; }
    static ImageInfo fromJSON(const nlohmann::json& json);

    friend bool operator==(const ImageInfo&, const ImageInfo&) = default;
};

} // namespace korvanta
