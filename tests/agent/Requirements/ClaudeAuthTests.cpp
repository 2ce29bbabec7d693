#include "agent/Requirements/ClaudeAuth.hpp"

#include <gtest/gtest.h>

#include "agent/Requirements/CodexLogin.hpp"

namespace korvanta::agent {
namespace {

TEST(ClaudeAuth, ReadsTheVersionFromTheFirstWord) {
    struct Case {
        std::string output;
        std::optional<std::vector<int>> version;
    };
    for (const auto& c : std::vector<Case>{
             {"2.1.41 (Claude Code)\n", std::vector<int>{2, 1, 41}},
             {"2.1", std::vector<int>{2, 1}},
             {"+2.1.40", std::vector<int>{2, 1, 40}},
             {"2.+1.-3", std::vector<int>{2, 1, -3}},
             {"2..1", std::vector<int>{2, 1}},
             {"\n\t 3.0.0\n", std::vector<int>{3, 0, 0}},
             {"", std::nullopt},
             {"   \n", std::nullopt},
             {"2", std::nullopt},
             {"Claude 2.1.41", std::nullopt},
             {"2.1.x", std::nullopt},
             {"2.++1", std::nullopt},
             {"2.1.99999999999", std::nullopt},
         }) {
        EXPECT_EQ(ClaudeAuth::version(c.output), c.version) << c.output;
    }
}

TEST(ClaudeAuth, AsksForTheStatusFrom2141) {
    struct Case {
        std::vector<int> version;
        bool asks;
    };
    for (const auto& c : std::vector<Case>{
             {{2, 1, 40}, false},
             {{2, 1}, false},
             {{1, 99, 99}, false},
             {{2, 1, 41}, true},
             {{2, 1, 41, 0}, true},
             {{2, 2}, true},
             {{3, 0}, true},
         }) {
        EXPECT_EQ(ClaudeAuth::canAskStatus(c.version), c.asks) << c.version.size();
    }
}

TEST(ClaudeAuth, ParsesTheStatusDocument) {
    struct Case {
        std::string json;
        ClaudeAuth auth;
    };
    for (const auto& c : std::vector<Case>{
             {R"({"loggedIn": true})", ClaudeAuth::signedIn(std::nullopt, std::nullopt)},
             {R"({"loggedIn": true, "authMethod": "claude.ai", "subscriptionType": "max", "email": "x"})",
              ClaudeAuth::signedIn("claude.ai", "max")},
             {R"({"loggedIn": true, "authMethod": null, "subscriptionType": null})",
              ClaudeAuth::signedIn(std::nullopt, std::nullopt)},
             {R"({"loggedIn": false, "subscriptionType": "pro"})", ClaudeAuth::signedOut()},
             {R"({"loggedIn": "yes"})", ClaudeAuth::unknown()},
             {R"({"loggedIn": 1})", ClaudeAuth::unknown()},
             {R"({"loggedIn": true, "authMethod": 7})", ClaudeAuth::unknown()},
             {R"({"loggedIn": true, "subscriptionType": ["pro"]})", ClaudeAuth::unknown()},
             {R"({"authMethod": "api_key"})", ClaudeAuth::unknown()},
             {R"([true])", ClaudeAuth::unknown()},
             {R"({"loggedIn": tr)", ClaudeAuth::unknown()},
             {"", ClaudeAuth::unknown()},
         }) {
        EXPECT_EQ(ClaudeAuth::parse(c.json), c.auth) << c.json;
    }
}

TEST(CodexLogin, ReadsTheLoginStatus) {
    struct Case {
        int status;
        std::string output;
        CodexLogin login;
    };
    for (const auto& c : std::vector<Case>{
             {1, "Not logged in\n", CodexLogin::signedOut},
             {0, "NOT LOGGED IN", CodexLogin::signedOut},
             {1, "error: something else", CodexLogin::unknown},
             {0, "Logged in using ChatGPT\n", CodexLogin::chatGPT},
             {0, "Logged in using an API key - sk-proj-***ABCD\n", CodexLogin::apiKey},
             {0, "logged in", CodexLogin::other},
             {0, "", CodexLogin::unknown},
             {2, "Logged in using ChatGPT", CodexLogin::unknown},
         }) {
        EXPECT_EQ(parseCodexLogin(c.status, c.output), c.login) << c.output;
    }
}

} // namespace
} // namespace korvanta::agent
