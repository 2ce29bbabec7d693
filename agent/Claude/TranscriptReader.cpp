#include "agent/Claude/TranscriptReader.hpp"

#include <cerrno>
#include <algorithm>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "agent/Claude/ClaudeMessage.hpp"

namespace fs = std::filesystem;

namespace korvanta::agent {

namespace {

[[noreturn]] void fail(const char* what, const fs::path& file, int error) {
    throw fs::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

// A read-only descriptor closed on every path.
class ReadFile {
public:
    explicit ReadFile(const fs::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // The size, found by moving to the end; -1 on failure.
    off_t size() { return ::lseek(fd_, 0, SEEK_END); }
    bool seek(off_t position) { return ::lseek(fd_, position, SEEK_SET) == position; }
    // Reads up to `count` bytes (fewer at the end of the file); false on failure, errno set.
    bool read(std::uint64_t count, std::string& out) {
        out.clear();
        constexpr std::uint64_t chunk = 1 << 20;
        while (out.size() < count) {
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, count - out.size()));
            std::size_t had = out.size();
            out.resize(had + want);
            ssize_t got = ::read(fd_, out.data() + had, want);
            if (got < 0) {
                if (errno == EINTR) {
                    out.resize(had);
                    continue;
                }
                out.resize(had);
                return false;
            }
            out.resize(had + static_cast<std::size_t>(got));
            if (got == 0) {
                break;
            }
        }
        return true;
    }

private:
    int fd_;
};

bool isTrue(const nlohmann::json& line, const char* key) {
    auto it = line.find(key);
    return it != line.end() && it->is_boolean() && it->get<bool>();
}

bool passesFilter(std::string_view line) {
    return line.find(TranscriptReader::userMarker) != std::string_view::npos ||
           line.find(TranscriptReader::assistantMarker) != std::string_view::npos ||
           line.find(TranscriptReader::costMarker) != std::string_view::npos;
}

} // namespace

TranscriptReader::Update TranscriptReader::readNew(const fs::path& file) {
    ReadFile handle(file);
    if (!handle.isOpen()) {
        fail("Cannot open the transcript", file, errno);
    }
    off_t end = handle.size();
    if (end < 0) {
        fail("Cannot find the end of the transcript", file, errno);
    }
    auto size = static_cast<std::uint64_t>(end);
    Update update;
    std::uint64_t start = offset;
    if (size < offset) {
        offset = 0;
        partial.clear();
        update.reset = true;
        if (size == 0) {
            return update;
        }
        start = 0;
    } else if (size == offset) {
        return update;
    }
    if (!handle.seek(static_cast<off_t>(start))) {
        fail("Cannot position the transcript", file, errno);
    }
    std::string bytes;
    if (!handle.read(size - start, bytes)) {
        fail("Cannot read the transcript", file, errno);
    }
    offset = start + bytes.size();
    std::string data = std::move(partial);
    partial.clear();
    data += bytes;
    std::size_t lastFeed = data.rfind('\n');
    if (lastFeed == std::string::npos) {
        partial = std::move(data);
        return update;
    }
    partial = data.substr(lastFeed + 1);
    update.records = parse(std::string_view(data).substr(0, lastFeed + 1));
    return update;
}

std::vector<TranscriptRecord> TranscriptReader::parse(std::string_view bytes) {
    std::vector<TranscriptRecord> records;
    while (!bytes.empty()) {
        std::size_t feed = bytes.find('\n');
        std::string_view line = bytes.substr(0, feed);
        bytes = feed == std::string_view::npos ? std::string_view() : bytes.substr(feed + 1);
        if (line.empty() || !passesFilter(line)) {
            continue;
        }
        nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
        if (!json.is_object()) {
            continue;
        }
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
    message.blocks = ClaudeMessage::blocks(content == body->end() ? nullptr : &*content);
    if (auto id = body->find("id"); id != body->end() && id->is_string()) {
        message.messageID = id->get<std::string>();
    }
    return message;
}

std::optional<double> TranscriptReader::lastCostTotal(const fs::path& file, std::uint64_t window) {
    ReadFile handle(file);
    if (!handle.isOpen()) {
        return std::nullopt;
    }
    off_t end = handle.size();
    if (end < 0) {
        return std::nullopt;
    }
    auto size = static_cast<std::uint64_t>(end);
    std::uint64_t start = window < size ? size - window : 0;
    std::string data;
    if (!handle.seek(static_cast<off_t>(start)) || !handle.read(size - start, data) || data.empty()) {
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
        std::size_t feedAfter = all.find('\n', hit);
        std::size_t lineEnd = feedAfter == std::string_view::npos ? all.size() : feedAfter;
        auto records = parse(all.substr(lineStart, lineEnd - lineStart));
        if (!records.empty()) {
            if (auto total = records.back().costTotalValue()) {
                return total;
            }
        }
        searchEnd = lineStart;
    }
}

} // namespace korvanta::agent
