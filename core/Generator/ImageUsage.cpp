#include "core/Generator/ImageUsage.hpp"

#include <cmath>
#include <limits>

#include "core/Base/JSONDecode.hpp"

namespace korvanta {

namespace {

std::int64_t count(const nlohmann::json& json, const char* key) {
    if (!json.is_object()) {
        return 0;
    }
    auto it = json.find(key);
    if (it == json.end() || !it->is_number()) {
        return 0;
    }
    if (auto whole = JSONDecode::asInteger(*it)) {
        return *whole;
    }
    if (it->is_number_unsigned()) {
        return std::numeric_limits<std::int64_t>::max();
    }
    double value = std::trunc(it->get<double>());
    if (!std::isfinite(value)) {
        return 0;
    }
    // Clamp before converting: a double outside the range of int64 has no integer value.
    if (value >= 9223372036854775807.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value <= -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

} // namespace

ImageUsage ImageUsage::fromJSON(const nlohmann::json& json) {
    return {count(json, "input_tokens"), count(json, "cached_input_tokens"), count(json, "output_tokens")};
}

} // namespace korvanta
