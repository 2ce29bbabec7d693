#include "cli/Commands/DoctorCommand.hpp"

#include <chrono>

#include <unistd.h>

#include "cli/Base/CommandFailure.hpp"
#include "core/Base/CoreResources.hpp"
#include "core/Base/CurrentProcess.hpp"
#include "core/Build/ICTool.hpp"
#include "core/Generator/CodexImageGen.hpp"
#include "core/Generator/CustomEndpointText.hpp"
#include "core/Generator/ImageGenerators.hpp"
#include "core/Generator/ImageModels.hpp"
#include "core/Generator/ImageSettings.hpp"
#include "core/Generator/KeySource.hpp"
#include "core/Generator/RenderLimit.hpp"
#include "core/Skill/KorvantaVersion.hpp"
#include "core/Skill/SkillHarness.hpp"
#include "core/Skill/SkillRecord.hpp"
#include "core/Skill/SkillText.hpp"
#include "core/Skill/StandaloneInstall.hpp"
#include "core/Skill/ToolCopy.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::cli {

namespace fs = std::filesystem;

namespace {

bool isExecutableFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The Korvanta application's own copy of the tool: beside the application's executable, or in
// its libexec/korvanta folder. The application runs its chats with it, so it is never to be removed.
bool isApplicationCopy(const fs::path& resolved) {
    const fs::path folder = resolved.parent_path();
    if (isExecutableFile(folder / "Korvanta")) {
        return true;
    }
    return folder.filename() == "korvanta" && folder.parent_path().filename() == "libexec" &&
           isExecutableFile(folder.parent_path().parent_path() / "bin" / "Korvanta");
}

} // namespace

std::vector<OptionSpec> DoctorCommand::options() const {
    return {{"json", "", "print one JSON object"}};
}

ExitCode DoctorCommand::run(Invocation& invocation) {
    if (!invocation.arguments.positionals().empty()) {
        throw CommandFailure::usage("takes no arguments besides its options");
    }
    const Environment& environment = invocation.environment;
    std::vector<std::string> lines;
    std::vector<std::string> fixes;
    nlohmann::json reply;

    // This tool.
    auto executable = CurrentProcess::executableURL();
    auto bundle = CoreResources::bundleURL();
    reply["tool"] = {{"version", std::string(KorvantaVersion::currentText)},
                     {"executable", executable ? nlohmann::json(executable->string()) : nlohmann::json()},
                     {"bundle", bundle ? nlohmann::json(bundle->string()) : nlohmann::json()}};
    lines.push_back("korvanta " + std::string(KorvantaVersion::currentText) + ": " +
                    (executable ? executable->string() : std::string("(unknown path)")));
    if (!bundle) {
        fixes.push_back("the resource bundle " + std::string(CoreResources::bundleName) +
                        " is missing beside this copy: reinstall korvanta");
    }

    // Copies on PATH.
    auto searchPath = nonEmptyValue(environment, "PATH");
    auto copies = ToolCopy::all(searchPath);
    nlohmann::json copyList = nlohmann::json::array();
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const auto& copy = copies[i];
        auto version = copy.probeVersion(environment);
        copyList.push_back({{"path", copy.path},
                            {"resolved", copy.resolved},
                            {"kind", std::string(ToolCopy::rawValue(copy.kind))},
                            {"version", version ? nlohmann::json(version->description()) : nlohmann::json()},
                            {"runs", i == 0}});
        lines.push_back(std::string(i == 0 ? "on PATH (runs): " : "on PATH (shadowed): ") + copy.path + " -> " +
                        copy.resolved + " [" + std::string(ToolCopy::rawValue(copy.kind)) + ", " +
                        (version ? version->description() : std::string("no version")) + "]");
        const auto real = CurrentProcess::realPath(copy.resolved);
        const bool running = real && executable && CurrentProcess::realPath(*executable) == real;
        if (i > 0 && (isApplicationCopy(copy.resolved) || running)) {
            // Never advise deleting the program the app ships (or the one running): the copy in
            // front of it is the one to go, or this copy's folder comes off PATH.
            fixes.push_back(copy.path + (isApplicationCopy(copy.resolved) ? " is the Korvanta app's own copy"
                                                                             : " is this copy") +
                            " and never runs from PATH: remove " + copies.front().path + ", or take " +
                            fs::path(copy.path).parent_path().string() + " off PATH; keep " + copy.path);
        } else if (i > 0) {
            switch (copy.kind) {
            case ToolCopy::Kind::homebrew:
                fixes.push_back("remove the shadowed Homebrew copy: brew uninstall korvanta");
                break;
            case ToolCopy::Kind::standalone:
                fixes.push_back("remove the shadowed standalone copy: rm ~/.local/bin/korvanta and rm -r "
                                "~/.local/share/korvanta");
                break;
            case ToolCopy::Kind::other:
                fixes.push_back("remove the shadowed copy: rm " + copy.path);
                break;
            }
        }
    }
    reply["copies"] = copyList;
    if (auto installed = StandaloneInstall::installedVersion(StandaloneInstall::defaultPrefix())) {
        reply["standalone"] = installed->description();
        lines.push_back("standalone install: " + installed->description());
    } else {
        reply["standalone"] = nullptr;
    }

    // The design skill per agent.
    nlohmann::json skills = nlohmann::json::array();
    for (const auto& harness : SkillHarness::defaults(environment)) {
        const auto skillsDir = harness.defaultSkillsDir(environment);
        const bool present = skillsDir && ProjectStore::isRegularFile(SkillText::installedURL(*skillsDir));
        const auto record = skillsDir ? SkillText::record(*skillsDir) : std::nullopt;
        std::string state = !present ? "missing"
                            : record && KorvantaVersion::parse(record->version) &&
                                      *KorvantaVersion::parse(record->version) >= KorvantaVersion::current()
                                ? "current"
                                : "outdated";
        skills.push_back({{"harness", std::string(harness.rawValue())},
                          {"state", state},
                          {"style", record ? nlohmann::json(record->style) : nlohmann::json()},
                          {"command", record ? nlohmann::json(record->command) : nlohmann::json()}});
        lines.push_back("design skill for " + std::string(harness.displayName()) + ": " + state +
                        (record ? " (" + record->style + ", names " + record->command + ")" : std::string()));
        if (!skillsDir) {
            fixes.push_back(harness.unplacedReason(environment));
        } else if (state != "current") {
            fixes.push_back("install the design skill for " + std::string(harness.displayName()) +
                            ": korvanta install-skill");
        }
    }
    reply["skills"] = skills;

    // Image settings.
    try {
        ImageSettings settings = ImageSettings::load(environment);
        nlohmann::json image = {{"settings", ImageSettings::url(environment).string()},
                                {"provider", rawValue(settings.provider)},
                                {"keySocket", fs::exists(KeySource::socketURL(environment))}};
        lines.push_back("image provider: " + displayName(settings.provider) + " (" +
                        ImageSettings::url(environment).string() + ")");
        if (auto variable = keyVariable(settings.provider)) {
            const bool variableSet = nonEmptyValue(environment, *variable).has_value();
            const bool socket = fs::exists(KeySource::socketURL(environment));
            image["keyVariableSet"] = variableSet;
            if (variableSet) {
                lines.push_back("key: from " + *variable);
            } else if (socket) {
                lines.push_back("key: asked of the Korvanta app when a render starts (korvanta image --check asks now)");
            } else {
                // Every render would fail for want of a key.
                if (settings.provider == ImageProvider::custom) {
                    fixes.push_back("no " + displayName(settings.provider) +
                                    " key reaches korvanta: " + CustomEndpointText::keyFix());
                } else {
                    fixes.push_back("no " + displayName(settings.provider) +
                                    " key reaches korvanta: open the Korvanta app with a key saved in its settings, or "
                                    "set " + *variable);
                }
            }
        }
        if (settings.provider == ImageProvider::custom) {
            const auto address = settings.baseURL ? ImageGenerators::address(*settings.baseURL) : std::nullopt;
            const std::string settingsPath = ImageSettings::url(environment).string();
            if (!settings.baseURL) {
                fixes.push_back("the custom image provider has no baseURL: " +
                                CustomEndpointText::baseURLFix(settingsPath));
            } else if (!address) {
                fixes.push_back("the custom image provider's baseURL " + *settings.baseURL +
                                " is not an http or https URL: correct it in " + settingsPath);
            } else if (address->scheme == "http" && !ImageGenerators::isLoopbackHost(address->host)) {
                fixes.push_back("the custom image provider's baseURL " + *settings.baseURL +
                                " is plain http, which korvanta only uses for this computer: use https");
            }
        }
        if (settings.provider != ImageProvider::codex && !settings.model(settings.provider) &&
            !ImageModels::defaultModel(settings.provider)) {
            fixes.push_back("no " + displayName(settings.provider) + " model is picked: " +
                            (settings.provider == ImageProvider::custom
                                 ? "set " + CustomEndpointText::modelPlace(ImageSettings::url(environment).string())
                                 : std::string("choose one in Korvanta's settings")));
        }
        if (settings.provider == ImageProvider::codex) {
            auto location = CodexImageGen(environment, {}).locateCodex();
            image["codex"] = location ? nlohmann::json(location->executable) : nlohmann::json();
            if (!location) {
                fixes.push_back("codex is not on PATH: npm i -g @openai/codex, then codex login");
            }
        }
        const auto now = std::chrono::system_clock::now();
        if (auto limit = RenderLimit::current(environment, now)) {
            image["limit"] = limit->message(now);
            lines.push_back("render limit: " + limit->message(now));
        }
        reply["image"] = image;
    } catch (const std::exception& error) {
        reply["image"] = {{"problem", error.what()}};
        fixes.push_back("image settings: " + std::string(error.what()));
    }

    // ictool.
    auto ictool = ICTool::locate(environment);
    reply["ictool"] = ictool ? nlohmann::json(ictool->string()) : nlohmann::json();
    lines.push_back(ictool ? "ictool: " + ictool->string() : "no ictool: builds get a package but no renders");

    // The project around the working folder.
    if (auto root = ProjectStore::locate(invocation.workingDirectory)) {
        ProjectStore store(*root, 1);
        nlohmann::json project = {{"root", root->string()}};
        try {
            store.checkSchema();
            project["schema"] = "readable";
        } catch (const StoreError& error) {
            project["schema"] = error.message();
            fixes.push_back(error.message());
        }
        std::int64_t alive = 0;
        std::int64_t dead = 0;
        for (const auto& job : store.readJobs()) {
            (job.alive ? alive : dead) += 1;
        }
        project["jobsAlive"] = alive;
        project["jobsDead"] = dead;
        reply["project"] = project;
        lines.push_back("project: " + root->string() + " (" + std::to_string(alive) + " jobs running, " +
                        std::to_string(dead) + " ended)");
    } else {
        reply["project"] = nullptr;
    }
    reply["fixes"] = fixes;

    if (invocation.arguments.has("json")) {
        invocation.output.json(reply);
    } else {
        for (const auto& line : lines) {
            invocation.output.line(line);
        }
        for (const auto& fix : fixes) {
            invocation.output.line("fix: " + fix);
        }
    }
    return fixes.empty() ? ExitCode::done : ExitCode::failed;
}

} // namespace korvanta::cli
