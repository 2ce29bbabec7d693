/*
 * Builds boxes from four numbers or from JSON and writes them back; both ways in go through make,
 * which holds the one check that a box is not empty.
 */
#include "core/Layers/LayerBox.hpp"

#include <limits>

namespace korvanta {

std::optional<LayerBox> LayerBox::make(const std::vector<int>& values) {
    if (values.size() != 4 || values[0] >= values[2] || values[1] >= values[3]) {
        return std::nullopt;
    }
    return LayerBox{values[0], values[1], values[2], values[3]};
}

LayerBox LayerBox::fromJSON(const nlohmann::json& value) {
    auto fail = [] { return nlohmann::json::other_error::create(501, decodeMessage, nullptr); };
    if (!value.is_array()) {
        throw fail();
    }
    std::vector<int> values;
    for (const auto& item : value) {
        if (item.is_number_integer()) {
            // The JSON library keeps unsigned and signed integers apart, and reading an unsigned
            // value above the int64 range as signed would wrap, so each kind is range-checked in
            // its own type before it narrows to int. Negative coordinates pass; 1.0 is refused as
            // a float.
            if (item.is_number_unsigned()) {
                auto v = item.get<std::uint64_t>();
                if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
                    throw fail();
                }
                values.push_back(static_cast<int>(v));
            } else {
                auto v = item.get<std::int64_t>();
                if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
                    throw fail();
                }
                values.push_back(static_cast<int>(v));
            }
        } else {
            throw fail();
        }
    }
    auto box = make(values);
    if (!box) {
        throw fail();
    }
    return *box;
}

nlohmann::json LayerBox::toJSON() const { return nlohmann::json::array({x0, y0, x1, y1}); }

std::string LayerBox::description() const {
    return "[" + std::to_string(x0) + ", " + std::to_string(y0) + ", " + std::to_string(x1) + ", " +
           std::to_string(y1) + "]";
}

} // namespace korvanta
