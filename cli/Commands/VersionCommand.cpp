#include "cli/Commands/VersionCommand.hpp"

#include "cli/Base/CommandFailure.hpp"
#include "core/Skill/KorvantaVersion.hpp"

namespace korvanta::cli {

ExitCode VersionCommand::run(Invocation& invocation) {
    if (!invocation.arguments.positionals().empty()) {
        throw CommandFailure::usage("takes no arguments");
    }
    invocation.output.line("korvanta " + std::string(KorvantaVersion::currentText));
    return ExitCode::done;
}

} // namespace korvanta::cli
