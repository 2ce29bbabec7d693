/*
 * Reads a transcript of one JSON object per line in steps and turns its lines into records.
 * readNew joins the unfinished line kept from the last call with newly read bytes, cuts at the
 * last line feed and gives the complete part to parse. There a cheap byte filter runs before the
 * JSON decoding, and user, assistant and system lines go on to message or localCommand. offset,
 * partial and skipping describe one position together, so a reader belongs to a single file.
 * lastCostTotal uses none of that state and searches backwards from the end of the file.
 */
#include "agent/Claude/TranscriptReader.hpp"

#include <cerrno>
#include <algorithm>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <string.h>
#include <unistd.h>

#include "agent/Claude/ClaudeMessage.hpp"
#include "core/Base/RegularFile.hpp"
#include "core/Base/TextRules.hpp"

namespace fs = std::filesystem;

namespace korvanta::agent {

namespace {

[[noreturn]] void fail(const char* what, const fs::path& file, int error) {
    throw fs::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

// The transcript opened the one safe way: no link in its place, a regular file only, never
// blocking. Throws as readNew does.
RegularFile openTranscript(const fs::path& file) {
    int error = 0;
    auto opened = RegularFile::open(file, RegularFile::Links::refuse, nullptr, &error);
    if (!opened) {
        fail(error == EINVAL ? "Cannot read the transcript" : "Cannot open the transcript", file, error);
    }
    return std::move(*opened);
}

// A missing key or a value that is not a boolean, such as the string "true", counts as false.
bool isTrue(const nlohmann::json& line, const char* key) {
    auto it = line.find(key);
    return it != line.end() && it->is_boolean() && it->get<bool>();
}

// One pass over the line: each "type":" is followed by one of the three kinds or not.
bool passesFilter(std::string_view line) {
    static constexpr std::string_view head = R"("type":")";
    // The kinds are spelled out again below without their head, so a changed marker has to stop
    // the build until the comparisons follow.
    static_assert(TranscriptReader::userMarker == R"("type":"user")" &&
                  TranscriptReader::assistantMarker == R"("type":"assistant")" &&
                  TranscriptReader::costMarker == R"("type":"cost-state")");
    const char* begin = line.data();
    const char* end = begin + line.size();
    const char* at = begin;
    while (at < end) {
        const void* found = ::memmem(at, static_cast<std::size_t>(end - at), head.data(), head.size());
        if (found == nullptr) {
            return false;
        }
        const char* kind = static_cast<const char*>(found) + head.size();
        std::string_view rest(kind, static_cast<std::size_t>(end - kind));
        if (rest.starts_with("user\"") || rest.starts_with("assistant\"") || rest.starts_with("cost-state\"")) {
            return true;
        }
        // A system line also needs the local command marker, looked for from the line's start
        // because the subtype may stand before the type.
        if (rest.starts_with("system\"") &&
            ::memmem(begin, line.size(), TranscriptReader::localCommandMarker.data(),
                     TranscriptReader::localCommandMarker.size()) != nullptr) {
            return true;
        }
        // A nested object may show its own type ahead of the line's, as in
        // {"message":{"type":"message"},"type":"assistant"}, so one miss does not settle the line.
        at = kind;
    }
    return false;
}

} // namespace

TranscriptReader::Update TranscriptReader::readNew(const fs::path& file) {
    RegularFile handle = openTranscript(file);
    // The size is taken once, and this call reads no further; bytes appended later are left for
    // the next one.
    const std::uint64_t size = handle.size();
    if (size > fileCap) {
        // Far past any conversation: refused at once, nothing of it read.
        fail("Cannot read the transcript", file, EFBIG);
    }
    Update update;
    std::uint64_t start = offset;
    // The old position and the pending text do not belong to a file that has become shorter.
    // Reading goes on from 0 in this same call, so an update with reset set can carry records as
    // well.
    if (size < offset) {
        offset = 0;
        partial.clear();
        skipping = false;
        update.reset = true;
        if (size == 0) {
            return update;
        }
        start = 0;
    } else if (size == offset) {
        return update;
    }
    // A step reads at most `stepBytes`: a long transcript comes in several, each holding only
    // its own bytes and the unfinished line before them.
    const std::uint64_t count = std::min<std::uint64_t>(size - start, stepBytes);
    // The pending partial line and the new bytes share one buffer: the only copy of the file's
    // bytes held at any time.
    std::string data = std::move(partial);
    partial.clear();
    const std::size_t pending = data.size();
    if (int error = handle.readAt(start, count, data); error != 0) {
        // offset has not moved yet, so putting back only the old pending bytes lets the next call
        // read the same range again without doubling anything.
        partial = data.substr(0, pending);
        fail("Cannot read the transcript", file, error);
    }
    // The pending bytes were already counted by an earlier step and are taken off here. With
    // offset 100, 20 bytes pending and 50 read, data holds 70 and offset becomes 150.
    offset = start + (data.size() - pending);
    // For 100 MiB of new data the first step stops at 64 MiB with more set, and the second reads
    // the other 36 MiB and leaves it unset.
    update.more = offset < size;
    std::string_view bytes(data);
    // partial is left empty whenever skipping is set, so data begins inside the dropped line. If
    // no feed turns up, the flag stays on for the next step.
    if (skipping) {
        // The rest of a line past the line cap: dropped up to its line feed.
        const std::size_t feed = bytes.find('\n');
        if (feed == std::string_view::npos) {
            return update;
        }
        bytes.remove_prefix(feed + 1);
        skipping = false;
    }
    const std::size_t lastFeed = bytes.rfind('\n');
    if (lastFeed == std::string_view::npos) {
        // A line without a feed grows over the steps: 64 MiB and then exactly 128 MiB are kept,
        // but a third full step makes 192 MiB, which is past the cap.
        if (bytes.size() > lineCap) {
            skipping = true;
        } else {
            partial = std::string(bytes);
        }
        return update;
    }
    const std::string_view rest = bytes.substr(lastFeed + 1);
    if (rest.size() > lineCap) {
        skipping = true;
    } else {
        partial = std::string(rest);
    }
    update.records = parse(bytes.substr(0, lastFeed + 1));
    return update;
}

std::vector<TranscriptRecord> TranscriptReader::parse(std::string_view bytes) {
    std::vector<TranscriptRecord> records;
    while (!bytes.empty()) {
        std::size_t feed = bytes.find('\n');
        // With no feed left, npos makes this the whole remainder, so a last line without a feed is
        // parsed too. readNew does not pass one, but lastCostTotal does.
        std::string_view line = bytes.substr(0, feed);
        bytes = feed == std::string_view::npos ? std::string_view() : bytes.substr(feed + 1);
        if (line.empty() || !passesFilter(line)) {
            continue;
        }
        // Exceptions are off, so broken JSON comes back as a discarded value, which is no object
        // and falls to the next test.
        nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
        if (!json.is_object()) {
            continue;
        }
        // The filter may have matched a nested type; the line's own type decides here.
        auto type = json.find("type");
        if (type == json.end() || !type->is_string()) {
            continue;
        }
        const auto& name = type->get_ref<const std::string&>();
        if (name == "cost-state") {
            auto total = json.find("totalCostUSD");
            if (total != json.end() && total->is_number()) {
                records.push_back(TranscriptRecord::costTotal(total->get<double>()));
            }
        } else if (name == "user" || name == "assistant") {
            if (auto message = TranscriptReader::message(json)) {
                records.push_back(TranscriptRecord::message(std::move(*message)));
            }
        } else if (name == "system") {
            if (auto message = TranscriptReader::localCommand(json)) {
                records.push_back(TranscriptRecord::message(std::move(*message)));
            }
        }
    }
    return records;
}

std::optional<AgentMessage> TranscriptReader::message(const nlohmann::json& line) {
    if (!line.is_object()) {
        return std::nullopt;
    }
    auto uuid = line.find("uuid");
    if (uuid == line.end() || !uuid->is_string()) {
        return std::nullopt;
    }
    auto type = line.find("type");
    if (type == line.end() || !type->is_string()) {
        return std::nullopt;
    }
    auto role = AgentMessage::roleFromRawValue(type->get_ref<const std::string&>());
    if (!role) {
        return std::nullopt;
    }
    auto body = line.find("message");
    if (body == line.end() || !body->is_object()) {
        return std::nullopt;
    }
    // One true flag is enough to hide the line.
    for (const char* flag : {"isSidechain", "isMeta", "isCompactSummary", "isVisibleInTranscriptOnly"}) {
        if (isTrue(line, flag)) {
            return std::nullopt;
        }
    }
    if (auto source = line.find("promptSource");
        source != line.end() && source->is_string() && source->get_ref<const std::string&>() == "system") {
        return std::nullopt;
    }
    AgentMessage message;
    message.uuid = uuid->get<std::string>();
    message.role = *role;
    auto content = body->find("content");
    // A body without content still makes a message; the missing value is passed on as a null
    // pointer.
    message.blocks = ClaudeMessage::blocks(content == body->end() ? nullptr : &*content);
    if (auto id = body->find("id"); id != body->end() && id->is_string()) {
        message.messageID = id->get<std::string>();
    }
    // Claude Code records an error of its API (a failed sign-in, say) as an assistant message
    // marked as such.
    message.apiError = *role == AgentMessage::Role::assistant && isTrue(line, "isApiErrorMessage");
    return message;
}

std::optional<AgentMessage> TranscriptReader::localCommand(const nlohmann::json& line) {
    if (!line.is_object()) {
        return std::nullopt;
    }
    auto subtype = line.find("subtype");
    auto uuid = line.find("uuid");
    auto content = line.find("content");
    if (subtype == line.end() || !subtype->is_string() || subtype->get_ref<const std::string&>() != "local_command" ||
        uuid == line.end() || !uuid->is_string() || content == line.end() || !content->is_string()) {
        return std::nullopt;
    }
    for (const char* flag : {"isSidechain", "isMeta"}) {
        if (isTrue(line, flag)) {
            return std::nullopt;
        }
    }
    const std::string& text = content->get_ref<const std::string&>();
    AgentMessage message;
    message.uuid = uuid->get<std::string>();
    // The command's output, in Claude Code's markup, is its answer; anything else is the command.
    std::optional<std::string> output = ClaudeMessage::tag("local-command-stdout", text);
    if (!output) {
        output = ClaudeMessage::tag("local-command-stderr", text);
    }
    // The start of the text decides the role, not whether a tag was found, so a command that
    // merely quotes such output further in stays the user's.
    const bool isOutput = TextRules::trimmed(text).starts_with("<local-command-");
    if (isOutput) {
        if (!output || output->empty()) {
            return std::nullopt;
        }
        message.role = AgentMessage::Role::assistant;
        message.blocks = {AgentBlock::text(*output)};
    } else {
        if (TextRules::trimmed(text).empty()) {
            return std::nullopt;
        }
        message.role = AgentMessage::Role::user;
        // Trimming serves only the tests above; the block keeps the command's own spacing.
        message.blocks = {AgentBlock::text(text)};
    }
    return message;
}

std::optional<double> TranscriptReader::lastCostTotal(const fs::path& file, std::uint64_t window) {
    auto handle = RegularFile::open(file, RegularFile::Links::refuse);
    if (!handle) {
        return std::nullopt;
    }
    const std::uint64_t size = handle->size();
    // The comparison keeps the unsigned subtraction from wrapping: for 1000 bytes, a window of 300
    // starts at 700 and one of 5000 starts at 0.
    const std::uint64_t start = window < size ? size - window : 0;
    std::string data;
    if (handle->readAt(start, size - start, data) != 0 || data.empty()) {
        return std::nullopt;
    }
    std::string_view all(data);
    std::size_t searchEnd = all.size();
    while (true) {
        std::size_t hit = all.substr(0, searchEnd).rfind(costMarker);
        if (hit == std::string_view::npos) {
            return std::nullopt;
        }
        std::size_t feedBefore = all.substr(0, hit).rfind('\n');
        std::size_t lineStart = feedBefore == std::string_view::npos ? 0 : feedBefore + 1;
        // The file's last line counts even without its feed, unlike in readNew.
        std::size_t feedAfter = all.find('\n', hit);
        std::size_t lineEnd = feedAfter == std::string_view::npos ? all.size() : feedAfter;
        // The marker can stand in a nested object, and the window can cut off the start of the
        // first line. parse then yields no cost total and the search moves on to earlier lines.
        auto records = parse(all.substr(lineStart, lineEnd - lineStart));
        if (!records.empty()) {
            if (auto total = records.back().costTotalValue()) {
                return total;
            }
        }
        // lineStart lies below the old searchEnd, so each round shortens the range. At 0 the range
        // is empty, rfind finds nothing and the loop ends.
        searchEnd = lineStart;
    }
}

} // namespace korvanta::agent
