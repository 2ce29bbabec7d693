#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

// A set of environment variables, passed explicitly to every operation that reads one,
// and handed whole to child processes.
using Environment = std::map<std::string, std::string, std::less<>>;

// The process's own environment, read once per call.
Environment currentEnvironment();

// The value of a variable when it is set and not empty (the value is not trimmed).
std::optional<std::string> nonEmptyValue(const Environment& environment, std::string_view name);

// "NAME=value" strings in sorted order, as an envp array needs them.
std::vector<std::string> environmentStrings(const Environment& environment);

} // namespace korvanta
