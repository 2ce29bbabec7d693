#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvanta {

// A chat scenario file: a JSON object with a "steps" array, an optional "name" and the answer
// rules ("permissions", "commands", "questions") at its top level.
struct DriveScenario {
    std::string name;
    nlohmann::json rules;               // the whole top-level value
    std::vector<nlohmann::json> steps;  // one value per step, in order

    // Why a scenario file could not be taken: the finished text of the "error" line.
    struct Error {
        std::string message;
        bool operator==(const Error&) const = default;
    };

    // Deeper nesting than this is refused as not JSON: every event line echoes its step, and
    // rendering or walking such a value must not exhaust the stack.
    static constexpr int maxDepth = 128;

    // Reads the file at `path` (a regular file of at most a few megabytes).
    static std::variant<DriveScenario, Error> read(const std::string& path);
    // Checks the text of a scenario file; `path` gives the name when the file has none.
    static std::variant<DriveScenario, Error> parse(std::string_view text, const std::string& path);
};

} // namespace korvanta
