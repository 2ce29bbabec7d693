#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace korvanta {

// Token counts of a render, when the provider reports them.
struct ImageUsage {
    std::int64_t input = 0;
    std::int64_t cached = 0;
    std::int64_t output = 0;

    // Reads "input_tokens", "cached_input_tokens" and "output_tokens" of one JSON object. A value
    // counts only when it is a JSON number (a fraction is cut off, out-of-range values are
    // clamped); anything else, or a missing key, counts 0. Never fails.
    static ImageUsage fromJSON(const nlohmann::json& json);

    friend bool operator==(const ImageUsage&, const ImageUsage&) = default;
};

} // namespace korvanta
