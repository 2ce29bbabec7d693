/*
 * Holds the tool's commands in one ordered list and turns a command line into an exit status. A
 * run first settles the words that need no command, then finds the command, parses the remaining
 * words against that command's own options and hands it an Invocation. Failures thrown while
 * parsing or running end here as a message on standard error and a status. The help is built from
 * the same list, so a command added to it shows up there too.
 */
#include "cli/CommandTable.hpp"

#include <algorithm>
#include <chrono>
#include <ostream>

#include "cli/Base/CommandFailure.hpp"
#include "cli/Commands/BuildCommand.hpp"
#include "cli/Commands/DoctorCommand.hpp"
#include "cli/Commands/FixCommand.hpp"
#include "cli/Commands/GenerateCommand.hpp"
#include "cli/Commands/IconCommand.hpp"
#include "cli/Commands/ImageCommand.hpp"
#include "cli/Commands/InitCommand.hpp"
#include "cli/Commands/InstallSkillCommand.hpp"
#include "cli/Commands/PruneCommand.hpp"
#include "cli/Commands/SelfInstallCommand.hpp"
#include "cli/Commands/SetCommand.hpp"
#include "cli/Commands/SheetCommand.hpp"
#include "cli/Commands/SkillCommand.hpp"
#include "cli/Commands/StatusCommand.hpp"
#include "cli/Commands/VersionCommand.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Generator/ImageFailure.hpp"

namespace korvanta::cli {

// A new command has to be added here to be found and listed; its place in this sequence is its row
// in the help.
CommandTable CommandTable::standard() {
    CommandTable table;
    table.add(std::make_unique<InitCommand>());
    table.add(std::make_unique<StatusCommand>());
    table.add(std::make_unique<SetCommand>());
    table.add(std::make_unique<GenerateCommand>());
    table.add(std::make_unique<FixCommand>());
    table.add(std::make_unique<IconCommand>());
    table.add(std::make_unique<SheetCommand>());
    table.add(std::make_unique<BuildCommand>());
    table.add(std::make_unique<PruneCommand>());
    table.add(std::make_unique<ImageCommand>());
    table.add(std::make_unique<DoctorCommand>());
    table.add(std::make_unique<VersionCommand>());
    table.add(std::make_unique<SelfInstallCommand>());
    table.add(std::make_unique<InstallSkillCommand>());
    table.add(std::make_unique<SkillCommand>());
    return table;
}

void CommandTable::add(std::unique_ptr<Command> command) {
    commands_.push_back(std::move(command));
}

Command* CommandTable::find(std::string_view name) const {
    // The first match wins, so a second command of the same name would be listed but not reached.
    // The pointer returned still belongs to the table.
    for (const auto& command : commands_) {
        if (command->name() == name) {
            return command.get();
        }
    }
    return nullptr;
}

std::string CommandTable::help() const {
    std::string text = "Usage: korvanta COMMAND [OPTION]... [ARGUMENT]...\n"
                       "Renders, refines, fixes and builds app icons in a Korvanta project.\n\n"
                       "Commands:\n";
    // The longest name sets the column, so this pass must finish before the first row is written.
    std::size_t width = 0;
    for (const auto& command : commands_) {
        width = std::max(width, command->name().size());
    }
    for (const auto& command : commands_) {
        text += "  " + std::string(command->name());
        // With a longest name of 12, a name of 4 gets 12 - 4 + 2 = 10 spaces, and the longest
        // itself gets 2.
        text += std::string(width - command->name().size() + 2, ' ');
        text += std::string(command->summary()) + "\n";
    }
    // The word help is handled in run and is no entry of the list, so its row is made by hand. The
    // test for width over 4 matters because the sizes are unsigned: with a width of 3, 3 - 4 would
    // wrap to a huge count.
    text += "  help" + std::string(width > 4 ? width - 4 + 2 : 2, ' ') + "show the help of a command\n";
    // The commands whose result an agent reads take --json; the list is what they accept.
    std::string withJSON;
    // Reading each command's options keeps this list in step with what the commands accept.
    for (const auto& command : commands_) {
        const auto options = command->options();
        if (std::any_of(options.begin(), options.end(), [](const OptionSpec& option) { return option.name == "json"; })) {
            // The separator goes in front of a name and only when one is already there, giving "a,
            // b" with no comma at either end.
            withJSON += (withJSON.empty() ? "" : ", ") + std::string(command->name());
        }
    }
    text += "\n--json prints one JSON object in place of the lines, with " + withJSON + ".\n";
    text += "\n"
            "  -h, --help     display this help and exit\n"
            "      --version  output version information and exit\n"
            "\n"
            "Run 'korvanta COMMAND --help' for the options of one command.\n"
            "\n"
            "Exit status:\n"
            "   0  done\n"
            "   1  failed; the message is the last line of standard error\n"
            "   2  usage: an unknown command or option, a bad value or identifier, a missing prompt or plan\n"
            "   3  the layer plan is not valid\n"
            "   4  a render usage limit was reached\n"
            "   5  the image provider cannot be used as configured\n"
            "  75  paused: the time budget ran out; run the same command again to go on\n"
            " 130  stopped by SIGINT; 143 stopped by SIGTERM\n";
    return text;
}

namespace {

ExitCode exitFor(const ImageFailure& failure) {
    switch (failure.kind()) {
    case ImageFailure::Kind::limit:
        return ExitCode::limit;
    case ImageFailure::Kind::unavailable:
        return ExitCode::unavailable;
    case ImageFailure::Kind::invalidRequest:
        return ExitCode::usage;
    case ImageFailure::Kind::noImage:
        // An answer without an image has no status of its own and falls to the general failure
        // below the switch.
        break;
    }
    return ExitCode::failed;
}

} // namespace

int CommandTable::run(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
                      std::istream& in, const Environment& environment,
                      const std::filesystem::path& workingDirectory) const {
    // Taken before any other work, so that the time budget also covers parsing and set-up.
    const auto started = std::chrono::steady_clock::now();
    Output output(out, err);
    if (words.empty()) {
        output.errorLine("korvanta: a command is needed (see 'korvanta --help')");
        return code(ExitCode::usage);
    }
    const std::string& first = words.front();
    // Only the first word counts as the tool's own option; after a command name, --help belongs to
    // that command.
    if (first == "--help" || first == "-h") {
        output.raw(help());
        return code(ExitCode::done);
    }
    if (first == "help") {
        if (words.size() == 1) {
            output.raw(help());
            return code(ExitCode::done);
        }
        // Must come before the look-up, where these words would end as an unknown command.
        if (words[1] == "--help" || words[1] == "-h" || words[1] == "help") {
            output.raw("Usage: korvanta help [COMMAND]\n"
                       "Shows the tool's help, or the usage and options of one command (as COMMAND --help does).\n");
            return code(ExitCode::done);
        }
        if (words.size() > 2) {
            output.errorLine("korvanta help: name one command (see 'korvanta --help')");
            return code(ExitCode::usage);
        }
        if (const Command* command = find(words[1])) {
            output.raw(command->help());
            return code(ExitCode::done);
        }
        output.errorLine("korvanta: unknown command '" + words[1] + "' (see 'korvanta --help')");
        return code(ExitCode::usage);
    }
    // Makes --version an ordinary run of the version command, so words after it are parsed by that
    // command's options. The message for an unknown command still quotes the word as typed.
    std::string commandName = first == "--version" ? "version" : first;
    Command* command = find(commandName);
    if (command == nullptr) {
        output.errorLine("korvanta: unknown command '" + first + "' (see 'korvanta --help')");
        return code(ExitCode::usage);
    }
    std::string where = "korvanta " + commandName;
    try {
        // Skips the command name; the empty case has returned above, so there is a first word to
        // skip.
        std::vector<std::string> rest(words.begin() + 1, words.end());
        // Parsing lies inside the try, so a bad option is reported in the same way as a failure of
        // the command itself.
        Invocation invocation{Arguments::parse(rest, command->options()), output, environment, workingDirectory, in,
                              started};
        // Asked before the command runs, so the help appears even when the command's required
        // arguments are absent.
        if (invocation.arguments.has("help")) {
            output.raw(command->help());
            return code(ExitCode::done);
        }
        return code(command->run(invocation));
    } catch (const CommandFailure& failure) {
        // Usage failures gain the command name and a pointer to its help: "korvanta build: TEXT
        // (see 'korvanta build --help')". Other failures are printed as they stand, because the
        // command has already worded them in full.
        if (failure.exit() == ExitCode::usage) {
            output.errorLine(where + ": " + failure.what() + " (see '" + where + " --help')");
        } else {
            output.errorLine(failure.what());
        }
        return code(failure.exit());
    } catch (const ImageFailure& failure) {
        output.errorLine(failure.description());
        // Commands may let an ImageFailure through unchanged and still get the matching status,
        // such as 4 for a limit.
        return code(exitFor(failure));
    } catch (const StoreError& error) {
        output.errorLine(error.message());
        return code(ExitCode::failed);
    } catch (const std::exception& error) {
        // The last handler takes the remaining standard exceptions, so it has to follow the more
        // specific ones.
        output.errorLine(error.what());
        return code(ExitCode::failed);
    }
}

} // namespace korvanta::cli
