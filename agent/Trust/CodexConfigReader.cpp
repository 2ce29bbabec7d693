/*
 * Reads a TOML configuration through `TomlText::parse` and lists what its MCP servers would start
 * or contact. `read` hands each entry under `mcp_servers` to `server`, which adds one run for each
 * thing the entry names, and records the other top-level keys by name. If parsing fails, only
 * `problem` is set and no runs are added.
 */
#include "agent/Trust/CodexConfigReader.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "agent/Trust/TomlText.hpp"
#include "core/Base/OutsideText.hpp"
#include "core/Skill/SkillText.hpp"

namespace korvanta::agent {

namespace {

using nlohmann::json;

std::string text(const json& value) {
    return value.is_string() ? OutsideText::plain(value.get_ref<const std::string&>()) : std::string();
}

// The command line as a shell would read it back, each word quoted where needed.
std::string commandLine(const json& server) {
    // The caller must have checked that `command` is there, as `[]` on a const object needs an
    // existing key.
    std::string line = SkillText::shellQuoted(text(server["command"]));
    if (server.contains("args") && server["args"].is_array()) {
        for (const auto& argument : server["args"]) {
            // An argument that is no string is written as compact JSON, so a bare `true` becomes
            // "true". The `replace` handler keeps `dump` from throwing on bytes that are not
            // UTF-8, which TomlText passes on as they are.
            line += " " + SkillText::shellQuoted(argument.is_string() ? text(argument)
                                                                : OutsideText::plain(argument.dump(
                                                                      -1, ' ', false, json::error_handler_t::replace)));
        }
    }
    return line;
}

void server(const std::string& name, const json& entry, SettingsFile& file) {
    const std::string called = "The MCP server “" + OutsideText::plain(name) + "”";
    if (!entry.is_object()) {
        file.runs.push_back({called, ""});
        return;
    }
    // Only the TOML value `false` counts. A missing `enabled`, or the string "false", leaves the
    // server listed.
    if (entry.contains("enabled") && entry["enabled"] == false) {
        return;
    }
    // Records whether a command, an address or a headers helper was listed; an entry may have
    // several and then adds a run for each.
    bool named = false;
    if (entry.contains("command")) {
        file.runs.push_back({called, commandLine(entry)});
        named = true;
    }
    if (entry.contains("url")) {
        file.runs.push_back({called + ", at", text(entry["url"])});
        named = true;
    }
    if (entry.contains("http_headers_helper")) {
        file.runs.push_back({"To make the headers of " + called, text(entry["http_headers_helper"])});
        named = true;
    }
    // This does not set `named`: an entry holding only a token variable gets this run and the
    // plain one below, so the server itself is still listed.
    if (entry.contains("bearer_token_env_var")) {
        file.runs.push_back({called + " is sent the value of", "$" + text(entry["bearer_token_env_var"])});
    }
    if (!named) {
        file.runs.push_back({called, ""});
    }
}

} // namespace

void CodexConfigReader::read(std::string_view source, SettingsFile& file) {
    std::string error;
    const auto value = TomlText::parse(source, &error);
    if (!value) {
        file.problem = "It is not TOML that Korvanta can read (" + OutsideText::plain(error) + ").";
        return;
    }
    for (const auto& [key, member] : value->items()) {
        if (key == "mcp_servers") {
            // Without a table there are no names to go through, so one general run stands for the
            // whole setting.
            if (!member.is_object()) {
                file.runs.push_back({"MCP servers", ""});
                continue;
            }
            for (const auto& [name, entry] : member.items()) {
                server(name, entry, file);
            }
        } else {
            file.sets.push_back(OutsideText::plain(key));
        }
    }
}

} // namespace korvanta::agent
