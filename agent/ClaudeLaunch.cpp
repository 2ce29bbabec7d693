/*
 * Builds what is needed to run the Claude command line: an argument list and an environment for a
 * child process, or one shell command for a terminal. The functions keep no state and return new
 * values, leaving the caller's login environment as it was. The argument list is checked before it
 * is returned, and a bad session id or an oversized argument surfaces as a LaunchError. The two
 * environment functions build on each other, and both take their PATH from appending.
 */
#include "agent/ClaudeLaunch.hpp"

#include <unistd.h>

#include "agent/CountText.hpp"
#include "agent/LaunchError.hpp"
#include "core/Skill/SkillText.hpp"
#include "core/Store/ChatSessions.hpp"

namespace korvanta::agent {

namespace {

// Drops one slash at most, and the length test keeps the root folder "/" from becoming empty.
std::string withoutTrailingSlash(std::string_view folder) {
    if (folder.size() >= 2 && folder.back() == '/') {
        folder.remove_suffix(1);
    }
    return std::string(folder);
}

} // namespace

// With 4096-byte pages the limit is 4096 * 32 - 1 = 131071 bytes. Linux caps one argument string
// at 32 pages including its closing NUL, hence the minus one. If sysconf fails and returns -1,
// 4096 is used as the page size.
std::size_t ClaudeLaunch::maxArgumentBytes() {
    long page = sysconf(_SC_PAGESIZE);
    return static_cast<std::size_t>(page > 0 ? page : 4096) * 32 - 1;
}

std::vector<std::string> ClaudeLaunch::arguments(PermissionMode permissionMode, std::string_view systemPrompt,
                                                 const std::optional<std::string>& resume,
                                                 const std::optional<std::string>& session,
                                                 const std::optional<std::string>& model) {
    std::vector<std::string> out = {"-p",
                                    "--verbose",
                                    "--input-format",
                                    "stream-json",
                                    "--output-format",
                                    "stream-json",
                                    "--include-partial-messages",
                                    "--permission-prompt-tool",
                                    "stdio",
                                    "--permission-mode",
                                    std::string(cliMode(permissionMode)),
                                    "--strict-mcp-config",
                                    "--disable-slash-commands",
                                    "--system-prompt-snapshot",
                                    "off",
                                    "--append-system-prompt",
                                    std::string(systemPrompt)};
    // Resuming takes precedence: when both ids are given, session is neither checked nor passed.
    if (resume) {
        if (!ChatSessions::isPlainToken(*resume)) {
            throw LaunchError("The chat's stored session id is not valid, so Claude Code cannot resume it.");
        }
        // A resumed chat always names a model, "default" when none is given; a new chat gets
        // --model only when one is set.
        out.insert(out.end(), {"--resume", *resume, "--model", model.value_or("default")});
    } else {
        if (session) {
            if (!ChatSessions::isPlainToken(*session)) {
                throw LaunchError("The new chat's session id is not valid, so Claude Code cannot start it.");
            }
            out.insert(out.end(), {"--session-id", *session});
        }
        if (model) {
            out.insert(out.end(), {"--model", *model});
        }
    }
    const std::size_t limit = maxArgumentBytes();
    // The loop below would catch this too, but testing the prompt first lets the error name it. A
    // prompt of exactly limit bytes still passes.
    if (systemPrompt.size() > limit) {
        throw LaunchError("The system prompt is too long for Claude Code's command line: " +
                          CountText::decimal(static_cast<std::int64_t>(systemPrompt.size())) + " bytes, at most " +
                          CountText::decimal(static_cast<std::int64_t>(limit)) + " fit.");
    }
    // Each argument is measured alone; their sum is not checked here.
    for (const auto& argument : out) {
        if (argument.size() > limit) {
            throw LaunchError("An argument for Claude Code is too long: " +
                              CountText::decimal(static_cast<std::int64_t>(argument.size())) + " bytes, at most " +
                              CountText::decimal(static_cast<std::int64_t>(limit)) + " fit.");
        }
    }
    return out;
}

Environment ClaudeLaunch::loginEnvironment(const Environment& login, const std::filesystem::path& cwd,
                                           const std::optional<std::string>& toolsDirectory) {
    Environment out = login;
    // Without a tools directory PATH stays as login has it, even if that means absent.
    if (toolsDirectory) {
        std::optional<std::string> path;
        if (auto found = login.find("PATH"); found != login.end()) {
            path = found->second;
        }
        out["PATH"] = appending(*toolsDirectory, path);
    }
    // Replaces any PWD copied from login, which may name a different folder than the one the child
    // starts in.
    out["PWD"] = cwd.string();
    return out;
}

Environment ClaudeLaunch::environment(const Environment& login, const std::filesystem::path& cwd,
                                      const std::optional<std::string>& toolsDirectory) {
    Environment out = loginEnvironment(login, cwd, toolsDirectory);
    // Set after the login values are copied, so these two limits win over the same variables in
    // the user's login environment.
    out["BASH_DEFAULT_TIMEOUT_MS"] = CountText::decimal(bashDefaultTimeoutMs);
    out["BASH_MAX_TIMEOUT_MS"] = CountText::decimal(bashMaxTimeoutMs);
    return out;
}

// Adds the folder at the end, so programs in the folders already listed are found first. With
// "/opt/t/" and "/usr/bin" the result is "/usr/bin:/opt/t"; with "/usr/bin:/opt/t/" the search
// path comes back unchanged, because both sides are compared without their trailing slash.
std::string ClaudeLaunch::appending(std::string_view folder, const std::optional<std::string>& searchPath) {
    std::string normal = withoutTrailingSlash(folder);
    if (!searchPath || searchPath->empty()) {
        return normal;
    }
    std::string_view rest = *searchPath;
    while (!rest.empty()) {
        auto colon = rest.find(':');
        // Without a further colon, colon is npos and substr takes the whole remainder, so the last
        // entry is compared before the loop breaks.
        std::string_view piece = rest.substr(0, colon);
        if (!piece.empty() && withoutTrailingSlash(piece) == normal) {
            return *searchPath;
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    return *searchPath + ":" + normal;
}

std::string ClaudeLaunch::terminalCommand(std::string_view claude, std::string_view session, bool resume,
                                          const std::optional<std::string>& contextFile) {
    // The shell parses this string, so the program, the session id and the file path are each
    // quoted. "exec" makes Claude replace the shell instead of running as its child.
    std::string out = "exec " + SkillText::shellQuoted(claude) + (resume ? " --resume " : " --session-id ") +
                      SkillText::shellQuoted(session);
    if (contextFile) {
        out += " --append-system-prompt-file " + SkillText::shellQuoted(*contextFile) + " --system-prompt-snapshot off";
    }
    return out;
}

} // namespace korvanta::agent
