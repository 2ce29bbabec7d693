/*
 * Decides whether a line of server output is the reply a query waits for. The id is compared as a
 * number, so 3 and 3.0 both match a waiting 3, but the string "3" does not.
 */
#include "agent/Codex/CodexQuery.hpp"

#include <cmath>

namespace korvanta::agent {

namespace {

// The integer value of a JSON number: an integer, or a whole finite double within range.
std::optional<std::int64_t> integerID(const nlohmann::json& id) {
    if (id.is_number_integer()) {
        // The library stores large positive integers as unsigned; one above INT64_MAX would turn
        // negative in the conversion below.
        if (id.is_number_unsigned() && id.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return id.get<std::int64_t>();
    }
    if (id.is_number_float()) {
        double value = id.get<double>();
        // The bounds lie just inside the signed 64-bit range (about 9.223e18), which keeps the
        // cast defined.
        if (std::isfinite(value) && value == std::floor(value) && value >= -9.2e18 && value <= 9.2e18) {
            return static_cast<std::int64_t>(value);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<nlohmann::json> CodexQuery::awaitedReply(std::string_view line, std::optional<std::int64_t> waiting) {
    // With exceptions switched off, broken JSON yields a discarded value, which the object test
    // rejects.
    nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object() || json.contains("method")) {
        return std::nullopt;
    }
    auto id = json.find("id");
    if (id == json.end()) {
        return std::nullopt;
    }
    auto value = integerID(*id);
    if (!value || !waiting || *value != *waiting) {
        return std::nullopt;
    }
    return json;
}

} // namespace korvanta::agent
