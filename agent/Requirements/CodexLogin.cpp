#include "agent/Requirements/CodexLogin.hpp"

#include <string>

namespace korvanta::agent {

CodexLogin parseCodexLogin(std::int32_t status, std::string_view output) {
    std::string text(output);
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    auto has = [&text](std::string_view word) { return text.find(word) != std::string::npos; };
    if (has("not logged in")) {
        return CodexLogin::signedOut;
    }
    if (status != 0) {
        return CodexLogin::unknown;
    }
    if (has("chatgpt")) {
        return CodexLogin::chatGPT;
    }
    if (has("api key")) {
        return CodexLogin::apiKey;
    }
    if (has("logged in")) {
        return CodexLogin::other;
    }
    return CodexLogin::unknown;
}

} // namespace korvanta::agent
