#include "agent/Claude/TranscriptReader.hpp"

#include <cerrno>
#include <algorithm>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <string.h>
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
    // 0 for a regular file, else the error reading it as one would give (a folder's end offset
    // is no size).
    int notRegular() const {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) {
            return errno;
        }
        return S_ISREG(info.st_mode) ? 0 : (S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    // The size, found by moving to the end; -1 on failure.
    off_t size() { return ::lseek(fd_, 0, SEEK_END); }
    bool seek(off_t position) { return ::lseek(fd_, position, SEEK_SET) == position; }
    // Appends up to `count` bytes (fewer at the end of the file) to `out`, which grows once to
    // hold them; false on failure, errno set.
    bool readAppending(std::uint64_t count, std::string& out) {
        const std::size_t start = out.size();
        out.resize(start + static_cast<std::size_t>(count));
        std::size_t filled = start;
        while (filled < out.size()) {
            ssize_t got = ::read(fd_, out.data() + filled, out.size() - filled);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                out.resize(filled);
                return false;
            }
            if (got == 0) {
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        out.resize(filled);
        return true;
    }

private:
    int fd_;
};

bool isTrue(const nlohmann::json& line, const char* key) {
    auto it = line.find(key);
    return it != line.end() && it->is_boolean() && it->get<bool>();
}

// One pass over the line: each "type":" is followed by one of the three kinds or not.
bool passesFilter(std::string_view line) {
    static constexpr std::string_view head = R"("type":")";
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
        at = kind;
    }
    return false;
}

} // namespace

TranscriptReader::Update TranscriptReader::readNew(const fs::path& file) {
    ReadFile handle(file);
    if (!handle.isOpen()) {
        fail("Cannot open the transcript", file, errno);
    }
    if (int error = handle.notRegular()) {
        fail("Cannot read the transcript", file, error);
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
    // The pending partial line and the new bytes share one buffer: the only copy of the file's
    // bytes held at any time.
    std::string data = std::move(partial);
    partial.clear();
    const std::size_t pending = data.size();
    if (!handle.readAppending(size - start, data)) {
        partial = data.substr(0, pending);
        fail("Cannot read the transcript", file, errno);
    }
    offset = start + (data.size() - pending);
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
    // Claude Code records an error of its API (a failed sign-in, say) as an assistant message
    // marked as such.
    message.apiError = *role == AgentMessage::Role::assistant && isTrue(line, "isApiErrorMessage");
    return message;
}

std::optional<double> TranscriptReader::lastCostTotal(const fs::path& file, std::uint64_t window) {
    ReadFile handle(file);
    if (!handle.isOpen() || handle.notRegular() != 0) {
        return std::nullopt;
    }
    off_t end = handle.size();
    if (end < 0) {
        return std::nullopt;
    }
    auto size = static_cast<std::uint64_t>(end);
    std::uint64_t start = window < size ? size - window : 0;
    std::string data;
    if (!handle.seek(static_cast<off_t>(start)) || !handle.readAppending(size - start, data) || data.empty()) {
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
