/*
 * Picks a skill and a list of agents from the options, then installs the skill for each agent in
 * turn and reports who was written and who was already current. Bad options are refused before the
 * first install. An agent without a skills folder does not stop the others: its reason is kept
 * until the report is out, and then fails the command.
 */
#include "cli/Commands/InstallSkillCommand.hpp"

#include "cli/Base/CommandFailure.hpp"
#include "core/Base/CurrentProcess.hpp"
#include "core/Skill/SkillHarness.hpp"
#include "core/Skill/SkillText.hpp"
#include "core/Skill/StandaloneInstall.hpp"

namespace korvanta::cli {

std::string InstallSkillCommand::description() const {
    return "Writes the design skill into each agent's skills folder (Claude Code, and Codex when it is\n"
           "set up), keeping the installed style unless --style or --file names another. Files are\n"
           "written only where they differ. With --json the reply is\n"
           "{\"skills\":[{\"harness\":\"claude\",\"written\":true},...],\"written\":true}.";
}

std::vector<OptionSpec> InstallSkillCommand::options() const {
    return {
        {"json", "", "print one JSON object"},
        {"style", "NAME", "install this built-in style (or adaptive, none)"},
        {"file", "PATH", "install a skill file of your own"},
        {"harness", "H", "serve only claude or codex"},
    };
}

ExitCode InstallSkillCommand::run(Invocation& invocation) {
    const Arguments& arguments = invocation.arguments;
    if (!arguments.positionals().empty()) {
        throw CommandFailure::usage("takes no arguments besides its options");
    }
    if (arguments.has("style") && arguments.has("file")) {
        throw CommandFailure::usage("give at most one of --style NAME and --file PATH");
    }
    // Stays empty when neither option is given, which lets the loop below pick a skill separately
    // for each agent's folder.
    std::optional<DesignSkill> chosen;
    if (auto style = arguments.value("style")) {
        chosen = SkillText::skill(*style);
        if (!chosen) {
            throw CommandFailure::usage("no style named \"" + *style + "\"");
        }
    } else if (auto file = arguments.value("file")) {
        std::filesystem::path path = *file;
        // A relative path is resolved against the invocation's working directory.
        chosen = DesignSkill::file(path.is_absolute() ? path : invocation.workingDirectory / path);
    }
    std::vector<SkillHarness> harnesses = SkillHarness::defaults(invocation.environment);
    // A named agent replaces the default list instead of adding to it.
    if (auto named = arguments.value("harness")) {
        auto harness = SkillHarness::fromRawValue(*named);
        if (!harness) {
            throw CommandFailure::usage("--harness must be claude or codex, not \"" + *named + "\"");
        }
        harnesses = {*harness};
    }
    auto executable = CurrentProcess::executableURL();
    // The command text passed to each install. When the executable's own path is unknown, the
    // plain command name stands in for it.
    const std::string cli =
        executable ? SkillText::cliCommand(*executable, nonEmptyValue(invocation.environment, "PATH"),
                                           StandaloneInstall::link(StandaloneInstall::defaultPrefix()))
                   : std::string(SkillText::commandName);

    nlohmann::json skills = nlohmann::json::array();
    bool anyWritten = false;
    std::vector<std::string> wrote;
    std::vector<std::string> current;
    std::vector<std::string> unplaced;
    for (const auto& harness : harnesses) {
        const auto skillsDir = harness.defaultSkillsDir(invocation.environment);
        if (!skillsDir) {
            unplaced.push_back("the design skill was not installed for " + std::string(harness.displayName()) + ": " +
                               harness.unplacedReason(invocation.environment));
            continue;
        }
        // defaultPick looks at this agent's folder, so without --style or --file two agents can
        // end up with different skills.
        DesignSkill skill = chosen ? *chosen : SkillText::defaultPick(*skillsDir);
        bool written = SkillText::install(cli, *skillsDir, skill, harness);
        anyWritten = anyWritten || written;
        // An install that changed nothing counts as current, not as a failure, and still gets its
        // entry with "written" false.
        skills.push_back({{"harness", std::string(harness.rawValue())}, {"written", written}});
        (written ? wrote : current).push_back(std::string(harness.displayName()));
    }
    // The agents that could be served are; one without a place fails the command with its reason.
    const auto done = [&] {
        if (unplaced.empty()) {
            return ExitCode::done;
        }
        // Warns about all reasons but the last, which becomes the exception's message. With three
        // agents unplaced, two are warnings and the third is the error.
        for (std::size_t i = 0; i + 1 < unplaced.size(); ++i) {
            invocation.output.warning(unplaced[i]);
        }
        throw CommandFailure::failed(unplaced.back());
    };
    // done() may throw, so it is called after the output here and in the text form; otherwise the
    // successful installs would go unreported.
    if (arguments.has("json")) {
        invocation.output.json({{"skills", skills}, {"written", anyWritten}});
        return done();
    }
    auto join = [](const std::vector<std::string>& names) {
        std::string text;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // One name stands alone, two give "A and B", three give "A, B and C": the last
            // separator is " and ", and the first name has none.
            text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
        }
        return text;
    };
    std::string sentence;
    if (!wrote.empty()) {
        sentence = "Installed for " + join(wrote) + ".";
    }
    if (!current.empty()) {
        // With A written and B and C current, the line reads "Installed for A. B and C were up to
        // date." The leading space is added only after a first sentence.
        sentence += std::string(sentence.empty() ? "" : " ") + join(current) + (current.size() == 1 ? " was" : " were") +
                    " up to date.";
    }
    // Empty when no agent had a folder; then nothing is printed and done() throws.
    if (!sentence.empty()) {
        invocation.output.line(sentence);
    }
    return done();
}

} // namespace korvanta::cli
