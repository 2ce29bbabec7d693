#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/Conversation/Harness.hpp"
#include "core/Base/StateCoding.hpp"

namespace korvanta::agent {

// One past conversation that can be opened again: a Claude session or a Codex thread.
struct SessionSummary {
    std::string id;
    std::optional<std::string> title;
    Date modified;
    Harness harness = Harness::claude;

    // The title is looked for in this many bytes first, and only then in up to titleMoreBytes more.
    static constexpr std::size_t titleFirstBytes = 16384;
    static constexpr std::size_t titleMoreBytes = 245760;

    // Read from Claude Code transcripts (defined beside the Claude protocol).
    // The summary of a Claude session from its transcript in the folder; nothing when the
    // transcript cannot be examined (or the session id is not a plain token). A known title is
    // used as is and spares reading the file.
    static std::optional<SessionSummary> read(std::string_view session, const std::filesystem::path& folder,
                                              const std::optional<std::string>& knownTitle = std::nullopt);
    // The title found in the first bytes of a transcript: the first real user prompt, else the
    // first slash command.
    static std::optional<std::string> firstPrompt(std::string_view bytes);
    // The pieces between runs of white space, joined by single spaces.
    static std::string oneLine(std::string_view text);
    // At most `limit` characters (grapheme clusters, limit at least 1); a shortened text ends in "…".
    static std::string clip(std::string_view text, std::size_t limit);

    bool operator==(const SessionSummary&) const = default;

private:
    static std::optional<std::string> readTitle(const std::filesystem::path& file);
};

} // namespace korvanta::agent
