#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "TestSupport.hpp"
#include "app/App/AppModel.hpp"
#include "app/Tools/KorvantaTools.hpp"
#include "tests/app/Tools/ToolStandIn.hpp"

namespace korvanta::test {

// The application's real tools and requirements models over scripted programs in a folder of
// their own: no korvanta on PATH and a payload whose self-install fails while <folder>/fail-
// self-install exists (else it lays out a standalone 0.8.9 under the home's .local); a claude
// whose sign-in cannot be read; no codex (npm is there); no appearance renderer; OpenAI chosen
// for images with no key. So the tools banner asks to install korvanta, and the requirements
// sheet shows red rows (image model, tools), an amber one (Claude Code) and notes.
class RealModels {
public:
    explicit RealModels(const std::filesystem::path& folder) : folder_(folder), home_(folder / "home") {
        namespace fs = std::filesystem;
        fs::create_directories(home_);
        const std::string d = folder_.string();
        writeScript(folder_ / "tool-0.8.9", toolScript(folder_, "0.8.9"));
        writeScript(folder_ / "payload" / "korvanta",
                    "#!/bin/sh\n"
                    "if [ -f '" + d + "/fail-self-install' ]; then echo 'disk full' >&2; exit 1; fi\n"
                    "mkdir -p \"$HOME/.local/share/korvanta/0.8.9\" \"$HOME/.local/bin\"\n"
                    "cp '" + d + "/tool-0.8.9' \"$HOME/.local/share/korvanta/0.8.9/korvanta\"\n"
                    "ln -sfn \"$HOME/.local/share/korvanta/0.8.9/korvanta\" \"$HOME/.local/bin/korvanta\"\n");
        writeFile(folder_ / "fail-self-install", "");
        writeScript(folder_ / "agents" / "claude",
                    "#!/bin/sh\ncase \"$1\" in\n--version) echo '2.1.50 (Claude Code)' ;;\n"
                    "auth) echo 'Signed in, probably' ;;\nesac\n");
    }

    // The install can go through from now on.
    void letInstall() { std::filesystem::remove(folder_ / "fail-self-install"); }

    Environment environment() const {
        return {{"PATH", (folder_ / "agents").string() + ":/usr/bin:/bin"},
                {"HOME", home_.string()},
                {"SHELL", "/bin/bash"},
                {"XDG_STATE_HOME", (folder_ / "state").string()}};
    }

    app::ToolsModel::Options toolsOptions(std::chrono::milliseconds confirmation = std::chrono::milliseconds(2200)) {
        app::ToolsModel::Options options;
        options.loginEnvironment = [env = environment()] { return env; };
        options.payload = folder_ / "payload" / "korvanta";
        options.tools = &runner_;
        options.timing.confirmation = confirmation;
        return options;
    }

    app::RequirementsModel::Options requirementsOptions() {
        app::RequirementsModel::Options options;
        options.resolveClaude = [this](bool) -> std::optional<app::CLIInstall> {
            ++resolves;
            return app::CLIInstall{folder_ / "agents" / "claude", environment()};
        };
        // Codex where the login PATH has it, as the locator would find it there.
        options.resolveCodex = [this]() -> std::optional<app::CLIInstall> {
            if (!std::filesystem::exists(folder_ / "agents" / "codex")) {
                return std::nullopt;
            }
            return app::CLIInstall{folder_ / "agents" / "codex", environment()};
        };
        options.loginEnvironment = [this] { return environment(); };
        options.locateRenderer = [](const Environment&, const std::optional<std::filesystem::path>&)
            -> std::optional<std::filesystem::path> { return std::nullopt; };
        options.image = [this] { return std::optional(image); };
        options.background = false;
        options.scenario = false;
        options.fakeFlags = std::set<std::string>{};
        options.home = home_.string();
        return options;
    }

    // Puts the real models in place of the window harness's stand-ins. `confirmation` is how
    // long the tools banner's confirmation stays.
    void adjust(app::AppModel::Options& options, std::chrono::milliseconds confirmation = std::chrono::milliseconds(2200)) {
        options.tools = {};
        options.requirements = {};
        options.toolsModel = toolsOptions(confirmation);
        options.requirementsModel = requirementsOptions();
    }

    // The image-model choice the requirements model reads.
    agent::ImageChoiceProbe image = agent::ImageChoiceProbe::chosen(ImageProvider::openai, false, "gpt-image-1");
    // How often Claude Code was looked for (once per check).
    std::atomic<int> resolves{0};

private:
    std::filesystem::path folder_;
    std::filesystem::path home_;
    ScopedEnv homeVariable_{"HOME", home_.c_str()};
    app::KorvantaTools runner_;
};

} // namespace korvanta::test
