#pragma once

#include <string>
#include <string_view>

#include "agent/Conversation/JSONValue.hpp"
#include "agent/Conversation/PermissionRequest.hpp"

namespace korvanta::app {

// The short texts that tool calls and permission requests show in the transcript.
class ToolText {
public:
    ToolText() = delete;

    // Summaries are cut to this many characters (grapheme clusters) and "…".
    static constexpr std::size_t summaryLimit = 200;
    // Permission details of tools without a rule of their own are cut to this many characters.
    static constexpr std::size_t requestLimit = 1200;

    // The one-line summary of a tool call. `root` is the agent's working folder, `cli` the path
    // of the korvanta tool as the agent runs it (or the bare name "korvanta").
    static std::string summary(std::string_view name, const agent::JSONValue& input, std::string_view root,
                               std::string_view cli);
    // The detail text of a permission card; `whole` keeps the input of a tool without a rule of
    // its own uncut (the open card, where the user decides on it).
    static std::string request(const agent::PermissionRequest& request, std::string_view root, bool whole = false);
    // The text's non-empty lines, trimmed of horizontal white space and joined by one blank; at
    // most 200 characters and "…".
    static std::string oneLine(std::string_view text);

    // A shell command starting with the tool's path (bare, or in single or double quotes) as
    // "korvanta" and the rest; any other command unchanged.
    static std::string shortenedCommand(std::string_view command, std::string_view cli);
    // An absolute path with its dots resolved, without the root folder in front when it then
    // lies under it; a relative path as given.
    static std::string relativePath(std::string_view path, std::string_view root);
};

} // namespace korvanta::app
