#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::agent {

// The sign-in of Claude Code, read from `claude --version` and `claude auth status --json`.
struct ClaudeAuth {
    enum class Kind { signedIn, tooOld, signedOut, unknown };

    Kind kind = Kind::unknown;
    std::optional<std::string> method; // signedIn: "api_key", "third_party", …
    std::optional<std::string> plan;   // signedIn: the subscription type
    std::string installedVersion;      // tooOld: the installed version, "2.1.40"

    static ClaudeAuth signedIn(std::optional<std::string> method, std::optional<std::string> plan) {
        return {Kind::signedIn, std::move(method), std::move(plan), {}};
    }
    static ClaudeAuth tooOld(std::string version) { return {Kind::tooOld, std::nullopt, std::nullopt, std::move(version)}; }
    static ClaudeAuth signedOut() { return {Kind::signedOut, std::nullopt, std::nullopt, {}}; }
    static ClaudeAuth unknown() { return {}; }

    friend bool operator==(const ClaudeAuth&, const ClaudeAuth&) = default;

    // The first Claude Code that reports its sign-in status.
    static const std::vector<int>& statusVersion();

    // The numbers of the first whitespace-separated word split at "." (at least two, each an
    // integer with at most one leading sign); nothing otherwise.
    static std::optional<std::vector<int>> version(std::string_view output);
    // True unless the version sorts below 2.1.41 (no zeros appended).
    static bool canAskStatus(const std::vector<int>& version);
    // {"loggedIn": Bool, "authMethod"?: String, "subscriptionType"?: String}; anything else is
    // unknown. Never throws.
    static ClaudeAuth parse(std::string_view statusJSON);
};

} // namespace korvanta::agent
