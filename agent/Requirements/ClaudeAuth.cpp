#include "agent/Requirements/ClaudeAuth.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "agent/Requirements/VersionNumbers.hpp"

namespace korvanta::agent {

const std::vector<int>& ClaudeAuth::statusVersion() {
    static const std::vector<int> version{2, 1, 41};
    return version;
}

std::optional<std::vector<int>> ClaudeAuth::version(std::string_view output) {
    auto words = VersionNumbers::words(output);
    if (words.empty()) {
        return std::nullopt;
    }
    std::vector<int> numbers;
    for (std::string_view piece : VersionNumbers::split(words.front(), '.', false)) {
        auto number = VersionNumbers::integer(piece);
        if (!number) {
            return std::nullopt;
        }
        numbers.push_back(*number);
    }
    if (numbers.size() < 2) {
        return std::nullopt;
    }
    return numbers;
}

bool ClaudeAuth::canAskStatus(const std::vector<int>& version) {
    const auto& minimum = statusVersion();
    return !std::lexicographical_compare(version.begin(), version.end(), minimum.begin(), minimum.end());
}

ClaudeAuth ClaudeAuth::parse(std::string_view statusJSON) {
    nlohmann::json status = nlohmann::json::parse(statusJSON, nullptr, false);
    if (status.is_discarded() || !status.is_object()) {
        return unknown();
    }
    auto loggedIn = status.find("loggedIn");
    if (loggedIn == status.end() || !loggedIn->is_boolean()) {
        return unknown();
    }
    std::optional<std::string> texts[2];
    const char* keys[2] = {"authMethod", "subscriptionType"};
    for (int i = 0; i < 2; ++i) {
        auto found = status.find(keys[i]);
        if (found == status.end() || found->is_null()) {
            continue;
        }
        if (!found->is_string()) {
            return unknown();
        }
        texts[i] = found->get<std::string>();
    }
    if (!loggedIn->get<bool>()) {
        return signedOut();
    }
    return signedIn(texts[0], texts[1]);
}

} // namespace korvanta::agent
