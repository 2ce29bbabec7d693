#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/Conversation/AgentMessage.hpp"
#include "agent/Claude/TranscriptRecord.hpp"

namespace korvanta::agent {

// Follows one transcript file as it grows: remembers how many bytes were read and the
// unfinished last line, so that each line is handed out once, when its line feed has arrived.
struct TranscriptReader {
    std::uint64_t offset = 0;
    std::string partial;
    // The rest of a line longer than `lineCap` is being dropped.
    bool skipping = false;

    // A transcript larger than this is refused whole; one read step takes at most `stepBytes`;
    // a line longer than `lineCap` is dropped (a message that large is no conversation's).
    static constexpr std::uint64_t fileCap = 768ull << 20;
    static constexpr std::uint64_t stepBytes = 64ull << 20;
    static constexpr std::size_t lineCap = 128u << 20;

    struct Update {
        std::vector<TranscriptRecord> records;
        // The file was shorter than before and was read again from its start.
        bool reset = false;
        // The file holds more than this step read: read again.
        bool more = false;
    };

    // The records of the complete lines appended since the last read, at most `stepBytes` of
    // them. The file is opened without blocking and never through a link in its place. Throws
    // std::filesystem::filesystem_error when the file cannot be opened or read, is no regular
    // file, or is larger than `fileCap`.
    Update readNew(const std::filesystem::path& file);

    // The records of the lines in the bytes, in order; unusable lines are skipped.
    static std::vector<TranscriptRecord> parse(std::string_view bytes);
    // One decoded line as a message; nothing when it is not a visible user or assistant message.
    static std::optional<AgentMessage> message(const nlohmann::json& line);
    // A slash command's line (Claude Code keeps each command run on its own screen, and its
    // output, as a "system" line of subtype "local_command") as the message the user sent or the
    // answer; nothing for any other line.
    static std::optional<AgentMessage> localCommand(const nlohmann::json& line);
    // The total of the last cost-state line within the last `window` bytes of the file.
    static std::optional<double> lastCostTotal(const std::filesystem::path& file, std::uint64_t window);

    // The byte sequences a line must hold to be decoded at all.
    static constexpr std::string_view userMarker = R"("type":"user")";
    static constexpr std::string_view assistantMarker = R"("type":"assistant")";
    static constexpr std::string_view costMarker = R"("type":"cost-state")";
    static constexpr std::string_view localCommandMarker = R"("subtype":"local_command")";

    bool operator==(const TranscriptReader&) const = default;
};

} // namespace korvanta::agent
