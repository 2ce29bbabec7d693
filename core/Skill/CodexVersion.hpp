#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

// The version of an installed `codex` program, as `codex --version` prints it.
class CodexVersion {
public:
    CodexVersion() = delete;

    // The oldest version the application works with.
    static constexpr int minimum[3] = {0, 166, 0};

    // The numbers of the first whitespace-separated word whose part before any "-" splits at "."
    // into at least two integers ("codex-cli 0.166.0" gives 0, 166, 0); nothing otherwise.
    static std::optional<std::vector<int>> parse(std::string_view output);
    // True unless the numbers, padded with zeros to three, sort below the minimum.
    static bool isSupported(const std::vector<int>& version);
    // "0.150.2"
    static std::string text(const std::vector<int>& version);
    // How to update the Codex installed at that real path: npm for a node_modules path, brew for
    // a Homebrew cask or formula; nothing otherwise.
    static std::optional<std::string> updateCommand(std::string_view resolved);
};

} // namespace korvanta
