#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "../Support/EventLoop.hpp"
#include "../Tools/ToolStandIn.hpp"
#include "TestSupport.hpp"
#include "app/Tools/KorvantaTools.hpp"
#include "app/Tools/ToolsModel.hpp"
#include "core/Skill/SkillRecord.hpp"

namespace korvanta::test {

// A temporary home whose login environment has <home>/bin on its search path, and a tools model
// over it. `tool(version)` puts a scripted korvanta there whose skill install waits for the gate
// file and then records the skill as current; `skillRecordedAt(version)` writes the record of an
// earlier install. Without `tool`, no korvanta is there, and the application's own copy installs
// none.
struct SettingsStandIn {
    AppFixture app;
    TempDir dir;
    ScopedEnv home{"HOME", dir.path().c_str()};
    app::KorvantaTools runner;

    SettingsStandIn() {
        // The application's own copy, which installs nothing.
        writeScript(dir / "payload" / "korvanta", "#!/bin/sh\nexit 0\n");
    }

    // More variables of the login environment (they win over the ones below).
    Environment added;

    Environment environment() const {
        Environment environment = added;
        environment.insert({{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"},
                            {"HOME", dir.path().string()},
                            {"XDG_STATE_HOME", (dir / "state").string()}});
        return environment;
    }

    app::ToolsModel::Options options() {
        app::ToolsModel::Options options;
        options.loginEnvironment = [env = environment()] { return env; };
        options.payload = dir / "payload" / "korvanta";
        options.tools = &runner;
        options.timing = {std::chrono::milliseconds(30), std::chrono::milliseconds(30), std::chrono::milliseconds(50)};
        return options;
    }

    std::unique_ptr<app::ToolsModel> model() { return std::make_unique<app::ToolsModel>(options()); }

    static std::string record(const std::string& version) {
        SkillRecord record{version, "adaptive", "korvanta", std::chrono::sys_days{std::chrono::year{2026} / 3 / 1}};
        return record.encoded();
    }

    void tool(const std::string& version) {
        writeScript(dir / "bin" / "korvanta", toolScript(dir.path(), version, true));
        writeFile(dir / "install-record", record(version));
    }

    void skillRecordedAt(const std::string& version) {
        const std::filesystem::path skill = dir / ".claude" / "skills" / "korvanta";
        writeFile(skill / "SKILL.md", "installed earlier\n");
        writeFile(skill / ".install.json", record(version));
    }

    void openGate() { writeFile(dir / "gate", ""); }

    // How many skill installs the tool was asked for.
    std::size_t installRuns() const {
        std::string text = calls(dir.path());
        std::size_t count = 0;
        for (std::size_t at = text.find("install-skill --json"); at != std::string::npos;
             at = text.find("install-skill --json", at + 1)) {
            ++count;
        }
        return count;
    }
};

} // namespace korvanta::test
