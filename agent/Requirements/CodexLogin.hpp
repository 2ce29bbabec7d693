#pragma once

#include <cstdint>
#include <string_view>

namespace korvanta::agent {

// The sign-in of the Codex tool, read from `codex login status`.
enum class CodexLogin { chatGPT, apiKey, other, signedOut, unknown };

// Works on the lower-cased output (standard error, then standard output): "not logged in" is
// signedOut whatever the status; otherwise a failing status is unknown; then "chatgpt",
// "api key" and "logged in" in that order.
CodexLogin parseCodexLogin(std::int32_t status, std::string_view output);

} // namespace korvanta::agent
