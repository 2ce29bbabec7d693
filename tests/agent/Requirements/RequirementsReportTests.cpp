#include "agent/Requirements/RequirementsReport.hpp"

#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "core/Base/Environment.hpp"
#include "core/Process/Subprocess.hpp"

namespace korvanta::agent {
namespace {

using State = RequirementCheck::State;
using Fix = RequirementFix;

const std::string home = "/home/u";

RequirementsReport everythingReady() {
    RequirementsReport report;
    report.home = home;
    report.claude = ClaudeProbe::installed("/home/u/.local/bin/claude", true, ClaudeAuth::signedIn(std::nullopt, "pro"));
    report.tools = ToolsProbe::ready("/home/u/.local/bin/korvanta", "0.8.9", true);
    report.codex = CodexProbe::installed("/usr/bin/codex", CodexLogin::chatGPT, std::vector<int>{0, 166, 0},
                                         "/usr/lib/node_modules/@openai/codex/bin/codex.js");
    report.iconComposer = IconComposerProbe::found("/home/u/.local/share/korvanta/0.8.9/korvanta-ictool");
    report.image = ImageChoiceProbe::chosen(ImageProvider::codex, true, std::nullopt);
    report.rcFile = "~/.bashrc";
    return report;
}

TEST(RequirementsReport, WhatIsRequiredAndMissing) {
    RequirementsReport checking;
    checking.home = home;
    EXPECT_FALSE(checking.settled());
    EXPECT_FALSE(checking.missingRequired()) << "nothing is missing while everything is checking";
    for (Requirement requirement : allRequirements) {
        EXPECT_EQ(checking.check(requirement), (RequirementCheck{State::checking, "Checking", std::nullopt, {}}));
        EXPECT_EQ(checking.brief(requirement), "Checking\u2026");
    }

    auto ready = everythingReady();
    EXPECT_TRUE(ready.settled());
    EXPECT_FALSE(ready.missingRequired());
    EXPECT_TRUE(ready.isRequired(Requirement::imageModel));
    EXPECT_TRUE(ready.isRequired(Requirement::tools));
    EXPECT_FALSE(ready.isRequired(Requirement::iconComposer));
    EXPECT_FALSE(ready.isRequired(Requirement::claude));

    // Claude usable, Codex missing: Codex is optional, and an image model on a key keeps it so.
    auto noCodex = ready;
    noCodex.codex = CodexProbe::notInstalled(false, false);
    noCodex.image = ImageChoiceProbe::chosen(ImageProvider::openai, true, "gpt-image-1");
    EXPECT_FALSE(noCodex.isRequired(Requirement::codex));
    EXPECT_FALSE(noCodex.missingRequired());
    EXPECT_EQ(noCodex.brief(Requirement::codex), "Not installed. Chats can run on Claude.");
    EXPECT_EQ(noCodex.check(Requirement::codex).fixes, std::vector<Fix>{Fix::link("Install Page", RequirementsReport::codexPage)});

    // Both agents missing: both required, and missing.
    auto noAgents = noCodex;
    noAgents.claude = ClaudeProbe::notInstalled();
    EXPECT_TRUE(noAgents.isRequired(Requirement::claude));
    EXPECT_TRUE(noAgents.isRequired(Requirement::codex));
    EXPECT_TRUE(noAgents.missingRequired());
    EXPECT_EQ(noAgents.brief(Requirement::claude), "Not installed");
    EXPECT_EQ(noAgents.check(Requirement::claude),
              (RequirementCheck{State::missing, "Not installed",
                                "Install it, then sign in. Korvanta looks on your shell's PATH, on the PATH it was started with "
                                "and in ~/.local/bin.",
                                {Fix::command("npm install -g @anthropic-ai/claude-code"),
                                 Fix::link("Install Page", RequirementsReport::claudePage)}}));

    // The custom provider is a notice, never missing.
    auto custom = ready;
    custom.image = ImageChoiceProbe::chosen(ImageProvider::custom, false, std::nullopt);
    EXPECT_EQ(custom.check(Requirement::imageModel),
              (RequirementCheck{State::notice, "Custom",
                                "A custom endpoint set in image.json, which Korvanta can't check. korvanta image shows it.",
                                {}}));
    EXPECT_EQ(custom.brief(Requirement::imageModel), "A custom endpoint from image.json");
    EXPECT_FALSE(custom.missingRequired());
    // With the file it was read from known, the row names it: no settings row edits the endpoint.
    custom.image.settingsPath = "~/.config/korvanta/image.json";
    EXPECT_EQ(custom.check(Requirement::imageModel).detail,
              "A custom endpoint set in ~/.config/korvanta/image.json, which Korvanta can't check. korvanta image "
              "shows it.");

    // The renderer is never required.
    auto noRenderer = ready;
    noRenderer.iconComposer = IconComposerProbe::notFound();
    EXPECT_EQ(noRenderer.check(Requirement::iconComposer).state, State::missing);
    EXPECT_FALSE(noRenderer.missingRequired());
}

TEST(RequirementsReport, RowsOfEachRequirement) {
    auto base = everythingReady();
    const Fix settings = Fix::makeAction("Image Model Settings", RequirementAction::openImageSettings);
    struct Case {
        std::string name;
        std::function<void(RequirementsReport&)> change;
        Requirement requirement;
        RequirementCheck check;
        std::string brief;
    };
    for (const auto& c : std::vector<Case>{
             {"claude on a plan", [](auto&) {}, Requirement::claude,
              {State::ready, "Ready", "Signed in with a Claude Pro plan. Found at ~/.local/bin/claude.", {}},
              "Signed in \u00B7 Pro plan"},
             {"claude with an API key and an empty plan",
              [](auto& r) { r.claude.auth = ClaudeAuth::signedIn("api_key", ""); }, Requirement::claude,
              {State::ready, "Ready", "Signed in with an API key. Found at ~/.local/bin/claude.", {}},
              "Signed in with an API key"},
             {"claude through a cloud provider, plan capitalised",
              [](auto& r) { r.claude.auth = ClaudeAuth::signedIn("third_party", std::nullopt); }, Requirement::claude,
              {State::ready, "Ready", "Uses a cloud provider. Found at ~/.local/bin/claude.", {}}, "Uses a cloud provider"},
             {"claude plan words", [](auto& r) { r.claude.auth = ClaudeAuth::signedIn(std::nullopt, "tEAM pLUS"); },
              Requirement::claude, {State::ready, "Ready", "Signed in with a Claude Team Plus plan. Found at ~/.local/bin/claude.", {}},
              "Signed in \u00B7 Team Plus plan"},
             {"claude only on the PATH the application started with",
              [](auto& r) {
                  r.claude = ClaudeProbe::installed("/home/u/.npm-global/bin/claude", true,
                                                    ClaudeAuth::signedIn(std::nullopt, "pro"));
                  r.claude.place = SearchPaths::Place::startPath;
              },
              Requirement::claude,
              {State::ready, "Ready",
               "Signed in with a Claude Pro plan. Found at ~/.npm-global/bin/claude, on the PATH Korvanta was started "
               "with.",
               {}},
              "Signed in \u00B7 Pro plan"},
             {"claude on the shell's PATH", [](auto& r) { r.claude.place = SearchPaths::Place::shellPath; },
              Requirement::claude,
              {State::ready, "Ready", "Signed in with a Claude Pro plan. Found at ~/.local/bin/claude.", {}},
              "Signed in \u00B7 Pro plan"},
             {"codex in an install folder outside every PATH",
              [](auto& r) { r.codex.place = SearchPaths::Place::installFolder; }, Requirement::codex,
              {State::ready, "Ready", "Signed in with ChatGPT. Found at /usr/bin/codex, outside your shell's PATH.", {}},
              "Signed in with ChatGPT"},
             {"claude too old", [](auto& r) { r.claude.auth = ClaudeAuth::tooOld("2.1.40"); }, Requirement::claude,
              {State::notice, "Update", "Version 2.1.40 is too old to report its sign-in. Update it, then check again.",
               {Fix::command("claude update")}},
              "Version 2.1.40 can't report its sign-in"},
             {"claude signed out off PATH, path with a space",
              [](auto& r) {
                  r.claude = ClaudeProbe::installed("/home/u/Library/My Tools/claude", false, ClaudeAuth::signedOut());
              },
              Requirement::claude,
              {State::missing, "Not signed in",
               "Chats on Claude stop at \"Not logged in\" until you sign in. Run this in a terminal.",
               {Fix::command("~/'Library/My Tools/claude' auth login")}},
              "Not signed in"},
             {"claude sign-in unknown outside home",
              [](auto& r) { r.claude = ClaudeProbe::installed("/opt/it's/claude", false, ClaudeAuth::unknown()); },
              Requirement::claude,
              {State::notice, "Sign-in unknown",
               "Korvanta could not read the sign-in. If a chat says \"Not logged in\", run this in a terminal.",
               {Fix::command("'/opt/it'\\''s/claude' auth login")}},
              "Couldn't read the sign-in"},
             {"codex too old through npm",
              [](auto& r) { r.codex.version = std::vector<int>{0, 150}; }, Requirement::codex,
              {State::missing, "Update needed", "codex 0.150 is installed, and this app needs 0.166.0 or newer.",
               {Fix::command("npm install -g @openai/codex@latest")}},
              "codex 0.150 is too old"},
             {"codex too old from elsewhere",
              [](auto& r) {
                  r.codex.version = std::vector<int>{0, 99, 999};
                  r.codex.resolved.reset();
              },
              Requirement::codex,
              {State::missing, "Update needed", "codex 0.99.999 is installed, and this app needs 0.166.0 or newer.",
               {Fix::link("Install Page", RequirementsReport::codexPage)}},
              "codex 0.99.999 is too old"},
             {"codex on an API key", [](auto& r) { r.codex.login = CodexLogin::apiKey; }, Requirement::codex,
              {State::ready, "Ready", "Signed in with an API key, which runs chats. Found at /usr/bin/codex.", {}},
              "Signed in with an API key"},
             {"codex signed out", [](auto& r) { r.codex.login = CodexLogin::signedOut; }, Requirement::codex,
              {State::missing, "Not signed in",
               "Chats on Codex, and images through it, wait for a sign-in. Run this in a terminal.",
               {Fix::command("codex login")}},
              "Not signed in"},
             {"codex signed out in ~/.local/bin, off PATH",
              [](auto& r) {
                  r.codex.path = "/home/u/.local/bin/codex";
                  r.codex.onPath = false;
                  r.codex.place = SearchPaths::Place::installFolder;
                  r.codex.login = CodexLogin::signedOut;
              },
              Requirement::codex,
              {State::missing, "Not signed in",
               "Chats on Codex, and images through it, wait for a sign-in. Run this in a terminal.",
               {Fix::command("~/.local/bin/codex login")}},
              "Not signed in"},
             {"codex without a version, sign-in unknown",
              [](auto& r) {
                  r.codex.version.reset();
                  r.codex.login = CodexLogin::unknown;
              },
              Requirement::codex,
              {State::notice, "Sign-in unknown",
               "Korvanta could not read Codex's sign-in. If chats or images fail, run this in a terminal.",
               {Fix::command("codex login")}},
              "Couldn't read the sign-in"},
             {"codex missing, npm there", [](auto& r) { r.codex = CodexProbe::notInstalled(true, true); },
              Requirement::codex,
              {State::missing, "Not installed",
               "Install the Codex CLI, then run codex login. Images through Codex need a ChatGPT sign-in.",
               {Fix::command("npm install -g @openai/codex"), Fix::link("Install Page", RequirementsReport::codexPage)}},
              "Not installed. Chats can run on Claude."},
             {"codex missing, only brew", [](auto& r) { r.codex = CodexProbe::notInstalled(false, true); },
              Requirement::codex,
              {State::missing, "Not installed",
               "Install the Codex CLI, then run codex login. Images through Codex need a ChatGPT sign-in.",
               {Fix::command("brew install codex"), Fix::link("Install Page", RequirementsReport::codexPage)}},
              "Not installed. Chats can run on Claude."},
             {"tools ready", [](auto&) {}, Requirement::tools,
              {State::ready, "Ready", "korvanta 0.8.9 at ~/.local/bin/korvanta.", {}}, "korvanta 0.8.9"},
             {"tools off PATH", [](auto& r) { r.tools.onPath = false; }, Requirement::tools,
              {State::ready, "Ready",
               "korvanta 0.8.9 at ~/.local/bin/korvanta. Your shell's PATH leaves out ~/.local/bin, so Korvanta runs it "
               "by its full path. To type korvanta in Terminal too, add the folder to PATH:",
               {Fix::command("echo 'export PATH=\"$HOME/.local/bin:$PATH\"' >> ~/.bashrc")}},
              "korvanta 0.8.9"},
             {"tools too old", [](auto& r) { r.tools = ToolsProbe::tooOld("0.8.5", "0.8.6"); }, Requirement::tools,
              {State::missing, "Update needed", "korvanta 0.8.5 is installed, and this app needs 0.8.6 or newer.",
               {Fix::makeAction("Update", RequirementAction::updateTools)}},
              "korvanta 0.8.5 is older than 0.8.6"},
             {"tools missing", [](auto& r) { r.tools = ToolsProbe::missing("Could not install korvanta: disk full"); },
              Requirement::tools,
              {State::missing, "Not installed", "Could not install korvanta: disk full",
               {Fix::makeAction("Install", RequirementAction::installTools)}},
              "Renders and builds icons. Korvanta installs it."},
             {"tools working", [](auto& r) { r.tools = ToolsProbe::working("Installing korvanta\u2026"); },
              Requirement::tools, {State::checking, "Working", "Installing korvanta\u2026", {}}, "Installing korvanta\u2026"},
             {"renderer installed elsewhere",
              [](auto& r) { r.iconComposer = IconComposerProbe::found("/opt/renderers/bin/ictool"); },
              Requirement::iconComposer, {State::ready, "Ready", "Found at /opt/renderers/bin/ictool.", {}},
              "Found. For layered builds."},
             {"renderer beside the tool", [](auto&) {}, Requirement::iconComposer,
              {State::ready, "Ready", "Found beside korvanta.", {}}, "Found beside korvanta. For layered builds."},
             {"renderer missing", [](auto& r) { r.iconComposer = IconComposerProbe::notFound(); },
              Requirement::iconComposer,
              {State::missing, "Needed for builds",
               "Without it, korvanta build makes the .icon package but no renders. Reinstall Korvanta "
               "(`bash scripts/run`).",
               {}},
              "Comes with Korvanta. For layered builds."},
             {"codex draws", [](auto&) {}, Requirement::imageModel,
              {State::ready, "Ready", "Codex draws on your ChatGPT plan, within its daily image limit.", {}},
              "Codex, on your ChatGPT plan"},
             {"codex too old cannot draw", [](auto& r) { r.codex.version = std::vector<int>{0, 150}; },
              Requirement::imageModel,
              {State::missing, "Codex can't draw",
               "Images go through Codex, which isn't ready (see its row). Fix it, or add an OpenAI or OpenRouter key in "
               "Settings.",
               {settings}},
              "Codex isn't ready to draw"},
             {"codex on a key cannot draw", [](auto& r) { r.codex.login = CodexLogin::apiKey; }, Requirement::imageModel,
              {State::missing, "ChatGPT sign-in",
               "Codex draws on a ChatGPT plan, and it's signed in with an API key. Sign in with ChatGPT, or add an OpenAI "
               "key in Settings to draw with that key instead.",
               {Fix::command("codex login"), settings}},
              "Codex needs a ChatGPT sign-in to draw"},
             {"codex still checking", [](auto& r) { r.codex = CodexProbe::checking(); }, Requirement::imageModel,
              {State::checking, "Checking", std::nullopt, {}}, "Checking\u2026"},
             {"openrouter ready",
              [](auto& r) { r.image = ImageChoiceProbe::chosen(ImageProvider::openrouter, true, "google/gemini"); },
              Requirement::imageModel,
              {State::ready, "Ready", "OpenRouter draws with google/gemini, billed to your key per image.", {}},
              "OpenRouter with google/gemini"},
             {"openai without a key",
              [](auto& r) { r.image = ImageChoiceProbe::chosen(ImageProvider::openai, false, "gpt-image-1"); },
              Requirement::imageModel,
              {State::missing, "No key", "Images go through OpenAI, and no key is stored for it.", {settings}},
              "No OpenAI key yet"},
             {"openai without a model",
              [](auto& r) { r.image = ImageChoiceProbe::chosen(ImageProvider::openai, true, std::nullopt); },
              Requirement::imageModel,
              {State::missing, "No model", "Pick the OpenAI model that draws.", {settings}}, "Pick the OpenAI model"},
         }) {
        RequirementsReport report = base;
        c.change(report);
        EXPECT_EQ(report.check(c.requirement), c.check) << c.name;
        EXPECT_EQ(report.brief(c.requirement), c.brief) << c.name;
    }
}

// The PATH line is pasted into a shell and then read at every shell start: a folder holding
// quotes, dollars or backticks stays a folder name and runs nothing.
TEST(RequirementsReport, ThePathFixQuotesAHostileFolder) {
    test::TempDir dir;
    const std::string hostile = "/a dir/it's \"$(touch " + (dir / "pwned").string() + ")\"/`id`\\x";
    for (const std::string& folder : {dir.path().string() + "/.local/bin", hostile}) {
        auto report = everythingReady();
        report.home = dir.path().string();
        report.tools = ToolsProbe::ready(folder + "/korvanta", "0.8.9", false);
        auto fixes = report.check(Requirement::tools).fixes;
        ASSERT_EQ(fixes.size(), 1u);
        Environment env{{"HOME", dir.path().string()}, {"PATH", "/usr/bin:/bin"}};
        std::filesystem::remove(dir / ".bashrc");
        auto write = Subprocess::run("/bin/sh", {"-c", fixes[0].text}, env, 20);
        ASSERT_EQ(write.status, 0) << write.stderr_;
        auto read = Subprocess::run("/bin/sh", {"-c", ". \"$HOME/.bashrc\"; printf %s \"$PATH\""}, env, 20);
        ASSERT_EQ(read.status, 0) << read.stderr_;
        EXPECT_EQ(read.stdout_, folder + ":/usr/bin:/bin");
        EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    }
    EXPECT_EQ(RequirementsReport::rcFileOf("/bin/bash"), "~/.bashrc");
    EXPECT_EQ(RequirementsReport::rcFileOf("/usr/bin/zsh"), "~/.zshrc");
    EXPECT_EQ(RequirementsReport::rcFileOf("/bin/dash"), "~/.profile");
}

} // namespace
} // namespace korvanta::agent
