#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvanta {

// A half-open pixel rectangle of any image: columns x0 ..< x1, rows y0 ..< y1. Its JSON form is
// one array [x0, y0, x1, y1].
struct LayerBox {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;

    // The message of a JSON value that is not a box.
    static constexpr const char* decodeMessage = "a box is [x0, y0, x1, y1] with x1 > x0 and y1 > y0";

    // Exactly four values with x0 < x1 and y0 < y1; nothing otherwise. The values are not
    // checked against any image.
    static std::optional<LayerBox> make(const std::vector<int>& values);
    // Reads the JSON form; throws nlohmann::json::other_error with decodeMessage for anything
    // that is not an array of four integers forming a non-empty box.
    static LayerBox fromJSON(const nlohmann::json& value);
    nlohmann::json toJSON() const;

    std::int64_t width() const { return static_cast<std::int64_t>(x1) - x0; }
    std::int64_t height() const { return static_cast<std::int64_t>(y1) - y0; }
    std::vector<int> values() const { return {x0, y0, x1, y1}; }
    // "[96, 128, 928, 960]".
    std::string description() const;

    friend bool operator==(const LayerBox&, const LayerBox&) = default;
};

} // namespace korvanta
