#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvanta::agent {

// Reads a TOML document (an agent's configuration file from a project folder) into a JSON tree:
// tables and inline tables become objects, arrays arrays, strings strings and booleans booleans;
// numbers, dates and times stay as their text. Tables, arrays of tables ([[…]]), dotted and quoted
// keys, the four kinds of string with their escapes, multi-line arrays and comments are read as
// TOML 1.0 reads them. A document it cannot read whole gives nothing and the reason, with its
// line; nothing in it is ever run. Nesting deeper than `maxDepth` is refused.
class TomlText {
public:
    static constexpr std::size_t maxDepth = 64;

    static std::optional<nlohmann::json> parse(std::string_view text, std::string* error = nullptr);
};

} // namespace korvanta::agent
