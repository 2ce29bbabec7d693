#include "agent/Claude/ClaudeLaunch.hpp"

#include <unistd.h>

#include "agent/Conversation/CountText.hpp"
#include "agent/Conversation/JSONValue.hpp"
#include "agent/Conversation/LoginEnvironment.hpp"
#include "agent/Conversation/LaunchError.hpp"
#include "core/Skill/SkillText.hpp"
#include "core/Store/ChatSessions.hpp"

namespace korvanta::agent {

std::size_t ClaudeLaunch::maxArgumentBytes() {
    long page = sysconf(_SC_PAGESIZE);
    return static_cast<std::size_t>(page > 0 ? page : 4096) * 32 - 1;
}

std::string ClaudeLaunch::askSettings() {
    JSONValue::Array tools;
    for (const auto tool : askedTools) {
        tools.emplace_back(std::string(tool));
    }
    return JSONValue(JSONValue::Object{{"permissions", JSONValue(JSONValue::Object{{"ask", JSONValue(std::move(tools))}})}})
        .rendered(false);
}

std::vector<std::string> ClaudeLaunch::arguments(PermissionMode permissionMode, std::string_view systemPrompt,
                                                 const std::optional<std::string>& resume,
                                                 const std::optional<std::string>& session,
                                                 const std::optional<std::string>& model, bool projectSettings) {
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
                                    "off"};
    if (!projectSettings) {
        out.insert(out.end(), {"--setting-sources", "user"});
    }
    // In the modes where the application's policy decides, every call of a tool that reads or
    // writes goes to it.
    if (permissionMode != PermissionMode::auto_) {
        out.insert(out.end(), {"--settings", askSettings()});
    }
    out.insert(out.end(), {"--append-system-prompt", std::string(systemPrompt)});
    if (resume) {
        if (!ChatSessions::isPlainToken(*resume)) {
            throw LaunchError("The chat's stored session id is not valid, so Claude Code cannot resume it.");
        }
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
    if (systemPrompt.size() > limit) {
        throw LaunchError("The system prompt is too long for Claude Code's command line: " +
                          CountText::decimal(static_cast<std::int64_t>(systemPrompt.size())) + " bytes, at most " +
                          CountText::decimal(static_cast<std::int64_t>(limit)) + " fit.");
    }
    for (const auto& argument : out) {
        if (argument.size() > limit) {
            throw LaunchError("An argument for Claude Code is too long: " +
                              CountText::decimal(static_cast<std::int64_t>(argument.size())) + " bytes, at most " +
                              CountText::decimal(static_cast<std::int64_t>(limit)) + " fit.");
        }
    }
    return out;
}

Environment ClaudeLaunch::environment(const Environment& login, const std::filesystem::path& cwd,
                                      const std::optional<std::string>& toolsDirectory) {
    Environment out = LoginEnvironment::make(login, cwd, toolsDirectory);
    out["BASH_DEFAULT_TIMEOUT_MS"] = CountText::decimal(bashDefaultTimeoutMs);
    out["BASH_MAX_TIMEOUT_MS"] = CountText::decimal(bashMaxTimeoutMs);
    return out;
}

std::string ClaudeLaunch::terminalCommand(std::string_view claude, std::string_view session, bool resume,
                                          const std::optional<std::string>& contextFile) {
    std::string out = "exec " + SkillText::shellQuoted(claude) + (resume ? " --resume " : " --session-id ") +
                      SkillText::shellQuoted(session);
    if (contextFile) {
        out += " --append-system-prompt-file " + SkillText::shellQuoted(*contextFile) + " --system-prompt-snapshot off";
    }
    return out;
}

} // namespace korvanta::agent
