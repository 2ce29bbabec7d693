#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace korvanta::agent {

// One line written to a coding agent: compact JSON with "/" left unescaped and one line feed.
class AgentLine {
public:
    // Nothing when the value cannot be written (a string that is not valid UTF-8): such a line is
    // never sent, and the caller reports the failed write.
    static std::optional<std::string> encode(const nlohmann::json& value);
};

} // namespace korvanta::agent
