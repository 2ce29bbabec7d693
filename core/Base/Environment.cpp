#include "core/Base/Environment.hpp"

#include <unistd.h>

namespace korvanta {

Environment currentEnvironment() {
    Environment result;
    for (char** entry = ::environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            continue;
        }
        // The first definition wins, as getenv would see it.
        result.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return result;
}

std::optional<std::string> nonEmptyValue(const Environment& environment, std::string_view name) {
    auto it = environment.find(name);
    if (it == environment.end() || it->second.empty()) {
        return std::nullopt;
    }
    return it->second;
}

std::vector<std::string> environmentStrings(const Environment& environment) {
    std::vector<std::string> result;
    result.reserve(environment.size());
    for (const auto& [name, value] : environment) {
        result.push_back(name + "=" + value);
    }
    return result;
}

} // namespace korvanta
