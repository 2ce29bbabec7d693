#include "agent/ImageChoice/CodexImageStatus.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace korvanta::agent {
namespace {

using State = RequirementCheck::State;

TEST(CodexImageStatus, TextAndStateOfEachProbe) {
    auto installed = [](CodexLogin login) { return CodexProbe::installed("/usr/bin/codex", login, std::nullopt, std::nullopt); };
    struct Case {
        CodexProbe probe;
        std::optional<std::string> plan;
        const char* text;
        State state;
    };
    const std::vector<Case> cases = {
        {CodexProbe::checking(), std::nullopt, "Checking\u2026", State::checking},
        {CodexProbe::notInstalled(true, false), std::string("plus"), "Codex is not installed", State::missing},
        {installed(CodexLogin::chatGPT), std::string("plus"), "Signed in \u00B7 Plus", State::ready},
        {installed(CodexLogin::chatGPT), std::string("pro_lite"), "Signed in \u00B7 Pro Lite", State::ready},
        {installed(CodexLogin::chatGPT), std::string(""), "Signed in with ChatGPT", State::ready},
        {installed(CodexLogin::chatGPT), std::nullopt, "Signed in with ChatGPT", State::ready},
        {installed(CodexLogin::apiKey), std::string("plus"), "Signed in with an API key, not ChatGPT", State::missing},
        {installed(CodexLogin::other), std::nullopt, "Signed in, not with ChatGPT", State::notice},
        {installed(CodexLogin::signedOut), std::nullopt, "Not signed in", State::missing},
        {installed(CodexLogin::unknown), std::nullopt, "Installed, sign-in unknown", State::notice},
    };
    for (const auto& c : cases) {
        const CodexImageStatus status(c.probe, c.plan);
        EXPECT_EQ(status.text, c.text) << c.text;
        EXPECT_EQ(status.state, c.state) << c.text;
    }
}

TEST(CodexImageStatus, PlanInWords) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"plus", "Plus"},         {"pro_lite", "Pro Lite"}, {"__team__x_", "Team X"},
        {"eNTERPRISE", "ENTERPRISE"}, {"édu", "Édu"},      {"_", ""},
    };
    for (const auto& [plan, words] : cases) {
        EXPECT_EQ(CodexImageStatus::planInWords(plan), words) << plan;
    }
}

} // namespace
} // namespace korvanta::agent
