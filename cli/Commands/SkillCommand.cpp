#include "cli/Commands/SkillCommand.hpp"

#include "cli/Base/CommandFailure.hpp"
#include "core/Base/CurrentProcess.hpp"
#include "core/Skill/SkillHarness.hpp"
#include "core/Skill/SkillText.hpp"
#include "core/Skill/StandaloneInstall.hpp"

namespace korvanta::cli {

std::string SkillCommand::description() const {
    std::string names;
    for (const auto& name : SkillText::styleNames()) {
        names += (names.empty() ? "" : ", ") + name;
    }
    return "Renders the skill text with COMMAND as the tool's name. NAME is one of " + names +
           ";\nPATH is a Markdown file of your own. With --json the reply is {\"text\": ...}.";
}

std::vector<OptionSpec> SkillCommand::options() const {
    return {
        {"json", "", "print {\"text\": ...} instead of the text"},
        {"cli", "COMMAND", "how the text names the tool (default: how agents reach this copy)"},
        {"style", "NAME", "a built-in style, adaptive or none"},
        {"file", "PATH", "a skill file of your own"},
        {"skills-dir", "DIR", "the skills folder the text names (default: Claude Code's)"},
    };
}

ExitCode SkillCommand::run(Invocation& invocation) {
    const Arguments& arguments = invocation.arguments;
    if (!arguments.positionals().empty()) {
        throw CommandFailure::usage("takes no arguments besides its options");
    }
    auto style = arguments.value("style");
    auto file = arguments.value("file");
    if (style.has_value() == file.has_value()) {
        throw CommandFailure::usage("give one of --style NAME and --file PATH");
    }
    std::optional<DesignSkill> skill;
    if (style) {
        skill = SkillText::skill(*style);
        if (!skill) {
            throw CommandFailure::usage("no style named \"" + *style + "\"");
        }
    } else {
        std::filesystem::path path = *file;
        skill = DesignSkill::file(path.is_absolute() ? path : invocation.workingDirectory / path);
    }
    std::string cli;
    if (auto given = arguments.value("cli")) {
        cli = *given;
    } else {
        auto executable = CurrentProcess::executableURL();
        cli = executable ? SkillText::cliCommand(*executable, nonEmptyValue(invocation.environment, "PATH"),
                                                 StandaloneInstall::link(StandaloneInstall::defaultPrefix()))
                         : std::string(SkillText::commandName);
    }
    // Claude Code's skills folder by default; where it has none (a relative CLAUDE_CONFIG_DIR), the
    // text names the bundle's own styles and build text.
    const std::optional<std::filesystem::path> skillsDir =
        arguments.value("skills-dir") ? std::optional(std::filesystem::path(*arguments.value("skills-dir")))
                                      : SkillHarness(SkillHarness::Case::claude).defaultSkillsDir(invocation.environment);
    // A fallback (a file missing, empty or unreadable) fails with its reason alone.
    std::string text = SkillText::rendered(cli, skillsDir, *skill);
    if (arguments.has("json")) {
        invocation.output.json({{"text", text}});
    } else {
        invocation.output.raw(text);
    }
    return ExitCode::done;
}

} // namespace korvanta::cli
