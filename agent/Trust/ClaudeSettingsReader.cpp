/*
 * Parses a settings text as JSON and sorts its top-level members into things that would run and
 * settings that are merely named. `read` goes over the members once; the hooks, nested three
 * levels deep, go to the helper `hooks`, which asks `when` for the wording of each event. Both
 * append to the caller's SettingsFile and clear nothing in it. Text taken from the file goes
 * through `OutsideText::plain` before it is stored.
 */
#include "agent/Trust/ClaudeSettingsReader.hpp"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/Base/OutsideText.hpp"

namespace korvanta::agent {

namespace {

using nlohmann::json;

// A value that is no string gives an empty text, so a run with an odd command is still listed,
// with nothing behind it.
std::string text(const json& value) {
    return value.is_string() ? OutsideText::plain(value.get_ref<const std::string&>()) : std::string();
}

// Expects event → list of matchers → list of hooks. A level with another shape is passed over, and
// its neighbours are still read.
void hooks(const json& events, SettingsFile& file) {
    if (!events.is_object()) {
        return;
    }
    for (const auto& [event, matchers] : events.items()) {
        if (!matchers.is_array()) {
            continue;
        }
        for (const auto& matcher : matchers) {
            // The order of these tests matters: `[]` on a const object needs the key to be there,
            // so `contains` comes first.
            if (!matcher.is_object() || !matcher.contains("hooks") || !matcher["hooks"].is_array()) {
                continue;
            }
            std::string when = ClaudeSettingsReader::when(event);
            // An empty matcher or "*" does not narrow the event and is left out. "PreToolUse" with
            // the matcher "Bash" becomes "Before the agent uses a tool (Bash)".
            if (const std::string tools = matcher.contains("matcher") ? text(matcher["matcher"]) : "";
                !tools.empty() && tools != "*") {
                when += " (" + tools + ")";
            }
            for (const auto& hook : matcher["hooks"]) {
                if (!hook.is_object()) {
                    continue;
                }
                const std::string type = hook.contains("type") ? text(hook["type"]) : "";
                if (type == "command" && hook.contains("command")) {
                    file.runs.push_back({when, text(hook["command"])});
                } else if (type == "http" && hook.contains("url")) {
                    file.runs.push_back({when + ", a web request to", text(hook["url"])});
                }
            }
        }
    }
}

} // namespace

std::string ClaudeSettingsReader::when(std::string_view event) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> words = {{
        {"SessionStart", "When a chat starts"},
        {"SessionEnd", "When a chat ends"},
        {"UserPromptSubmit", "When you send a message"},
        {"PreToolUse", "Before the agent uses a tool"},
        {"PostToolUse", "After the agent used a tool"},
        {"PostToolUseFailure", "After a tool failed"},
        {"PermissionRequest", "When the agent asks for permission"},
        {"Notification", "When the agent notifies"},
        {"Stop", "When the agent ends its reply"},
        {"SubagentStart", "When a subagent starts"},
        {"SubagentStop", "When a subagent ends"},
        {"PreCompact", "Before the chat is compacted"},
    }};
    // Inside the loop `words` is the phrase of one row and hides the table of the same name. Event
    // names must match exactly, case included.
    for (const auto& [name, words] : words) {
        if (name == event) {
            return std::string(words);
        }
    }
    return "On " + OutsideText::plain(event);
}

void ClaudeSettingsReader::read(std::string_view source, SettingsFile& file) {
    // The last argument turns exceptions off: bad input comes back as a discarded value, which is
    // no object either and is told apart below.
    const json value = json::parse(source.begin(), source.end(), nullptr, false);
    if (!value.is_object()) {
        file.problem = value.is_discarded() ? "It is not valid JSON." : "It holds no JSON object.";
        return;
    }
    // The library keeps object members sorted by key, so runs are added in key order, not in the
    // order of the file.
    for (const auto& [key, member] : value.items()) {
        if (key == "hooks") {
            hooks(member, file);
        } else if (key == "apiKeyHelper") {
            // The key alone is enough for an entry here, whereas `statusLine` and `fileSuggestion`
            // need an object with a `command`.
            file.runs.push_back({"To get the API key", text(member)});
        } else if (key == "statusLine") {
            if (member.is_object() && member.contains("command")) {
                file.runs.push_back({"To draw the status line", text(member["command"])});
            }
        } else if (key == "awsAuthRefresh") {
            file.runs.push_back({"To refresh the AWS sign-in", text(member)});
        } else if (key == "awsCredentialExport") {
            file.runs.push_back({"To get AWS credentials", text(member)});
        } else if (key == "otelHeadersHelper") {
            file.runs.push_back({"To make telemetry headers", text(member)});
        } else if (key == "fileSuggestion") {
            if (member.is_object() && member.contains("command")) {
                file.runs.push_back({"To suggest files", text(member["command"])});
            }
        } else if (key == "enabledPlugins") {
            if (member.is_object()) {
                for (const auto& [plugin, on] : member.items()) {
                    // Only a literal false switches a plugin off; any other value, such as null or
                    // a list, still lists it.
                    if (on != false) {
                        file.runs.push_back({"The plugin " + OutsideText::plain(plugin) + ", with its own hooks and servers", ""});
                    }
                }
            }
        } else {
            file.sets.push_back(OutsideText::plain(key));
        }
    }
}

} // namespace korvanta::agent
