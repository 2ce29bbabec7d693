#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvanta {

// One attempt to give a render a transparent background.
struct FixAttempt {
    enum class Kind { transparencyEdit, reroll, cutout };

    Kind kind = Kind::reroll;
    bool transparent = false;
    double seconds = 0;

    static std::string_view text(Kind kind);
    static std::optional<Kind> kindFromText(std::string_view text);

    nlohmann::json toJSON() const;
    static FixAttempt fromJSON(const nlohmann::json& json);

    friend bool operator==(const FixAttempt&, const FixAttempt&) = default;
};

} // namespace korvanta
