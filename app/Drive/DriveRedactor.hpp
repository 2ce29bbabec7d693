#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Base/Environment.hpp"

namespace korvanta {

// Keeps secrets out of the drive's lines: the values of the KORVANTA_*_API_KEY variables, the
// keys the key store holds and "sk-"-shaped tokens become "[redacted]" in every string and
// member name of a line.
class DriveRedactor {
public:
    static constexpr std::string_view mark = "[redacted]";
    // Shorter values are not taken as secrets: blanking every "a" would ruin the lines.
    static constexpr std::size_t shortestSecret = 8;

    // With the API key variables of `environment`.
    static DriveRedactor fromEnvironment(const Environment& environment);

    void addSecret(std::string secret);
    std::string redacted(std::string_view text) const;
    nlohmann::json redactedValue(const nlohmann::json& value) const;

private:
    std::vector<std::string> secrets_; // longest first
};

} // namespace korvanta
