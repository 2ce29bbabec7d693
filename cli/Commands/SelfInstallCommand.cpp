/*
 * Copies the running executable, its resource bundle and, when present, a helper program into a
 * versioned folder under the prefix, then refreshes the skill and tells the user where the command
 * is. The executable and bundle must be found before anything is installed; the helper is
 * optional. The link returned by the install is the source for both the path shown and the PATH
 * check.
 */
#include "cli/Commands/SelfInstallCommand.hpp"

#include <unistd.h>

#include "cli/Base/CommandFailure.hpp"
#include "cli/Base/SkillRefresh.hpp"
#include "core/Base/CoreResources.hpp"
#include "core/Base/CurrentProcess.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Skill/KorvantaVersion.hpp"
#include "core/Skill/StandaloneInstall.hpp"

namespace korvanta::cli {

namespace fs = std::filesystem;

std::string SelfInstallCommand::description() const {
    return "Copies this executable, its resource bundle and korvanta-ictool to\n"
           "DIR/share/korvanta/<version>/ and points DIR/bin/korvanta at it (DIR: ~/.local).";
}

std::vector<OptionSpec> SelfInstallCommand::options() const {
    return {{"prefix", "DIR", "install under DIR instead of ~/.local"}};
}

ExitCode SelfInstallCommand::run(Invocation& invocation) {
    if (!invocation.arguments.positionals().empty()) {
        throw CommandFailure::usage("takes no arguments besides its options");
    }
    auto executable = CurrentProcess::executableURL();
    if (!executable) {
        throw StoreError::io("Cannot tell where this korvanta executable is");
    }
    auto bundle = CoreResources::bundleURL();
    if (!bundle) {
        throw StoreError::io("Styles not found: " + std::string(CoreResources::bundleName) + " is missing");
    }
    fs::path prefix = StandaloneInstall::defaultPrefix();
    if (auto given = invocation.arguments.value("prefix")) {
        // A relative prefix is resolved against the invocation's working directory.
        prefix = fs::path(*given).is_absolute() ? fs::path(*given) : invocation.workingDirectory / *given;
    }
    std::vector<fs::path> extras;
    fs::path ictool = executable->parent_path() / "korvanta-ictool";
    // access returns 0 when this process may execute the file. A missing helper only warns, and
    // the install goes on without it.
    if (::access(ictool.c_str(), X_OK) == 0) {
        extras.push_back(ictool);
    } else {
        invocation.output.warning("korvanta-ictool is not beside this copy; builds of the installed copy make no renders");
    }
    const KorvantaVersion version = KorvantaVersion::current();
    fs::path link = StandaloneInstall::install(*executable, *bundle, version, prefix, extras);
    // Passes the path of the installed copy inside its version folder, not that of the executable
    // now running.
    SkillRefresh::run(invocation, StandaloneInstall::versionsDir(prefix) / version.description() / "korvanta");

    std::string shown = link.string();
    if (auto home = nonEmptyValue(invocation.environment, "HOME")) {
        // rfind from position 0 is a prefix test. The added slash keeps /home/u from matching
        // /home/user, and substr keeps that slash: /home/u/.local/bin/korvanta becomes
        // ~/.local/bin/korvanta.
        if (shown.rfind(*home + "/", 0) == 0) {
            shown = "~" + shown.substr(home->size());
        }
    }
    invocation.output.line("Installed korvanta " + version.description() + " at " + shown + ".");
    const std::string bin = link.parent_path().string();
    const std::string path = nonEmptyValue(invocation.environment, "PATH").value_or("");
    // Colons around both strings make this match whole entries only: with PATH=/usr/bin:/opt/bin,
    // "/opt/bin" is found but "/opt" is not. The comparison is textual, so another spelling of the
    // same folder does not count.
    if ((":" + path + ":").find(":" + bin + ":") == std::string::npos) {
        invocation.output.line(bin + " is not on PATH; add it: export PATH=\"" + bin + ":$PATH\"");
    }
    return ExitCode::done;
}

} // namespace korvanta::cli
