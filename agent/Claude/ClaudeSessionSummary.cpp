#include "agent/Conversation/SessionSummary.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agent/Claude/ClaudeMessage.hpp"
#include "agent/Claude/ClaudeTranscript.hpp"
#include "agent/Claude/TranscriptReader.hpp"
#include "agent/Conversation/AgentReference.hpp"

// The session summaries that are read from Claude Code transcripts.

namespace fs = std::filesystem;

namespace korvanta::agent {

namespace {

// Reads up to `count` bytes from the descriptor's position; false when the read fails.
bool readUpTo(int fd, std::size_t count, std::string& out) {
    std::size_t had = out.size();
    out.resize(had + count);
    std::size_t got = 0;
    while (got < count) {
        ssize_t n = ::read(fd, out.data() + had + got, count - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            out.resize(had);
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    out.resize(had + got);
    return true;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += parts[i];
    }
    return out;
}

} // namespace

std::optional<SessionSummary> SessionSummary::read(std::string_view session, const fs::path& folder,
                                                   const std::optional<std::string>& knownTitle) {
    auto file = ClaudeTranscript::file(session, folder);
    if (!file) {
        return std::nullopt;
    }
    struct stat attributes{};
    if (::stat(file->c_str(), &attributes) != 0) {
        return std::nullopt;
    }
    Date modified = Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(attributes.st_mtim.tv_sec) +
                                                                    std::chrono::nanoseconds(attributes.st_mtim.tv_nsec)));
    std::optional<std::string> title = knownTitle ? knownTitle : readTitle(*file);
    return SessionSummary{std::string(session), std::move(title), modified, Harness::claude};
}

std::optional<std::string> SessionSummary::readTitle(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::string bytes;
    if (!readUpTo(fd, titleFirstBytes, bytes) || bytes.empty()) {
        return std::nullopt;
    }
    if (auto title = firstPrompt(bytes)) {
        return title;
    }
    if (bytes.size() < titleFirstBytes) {
        return std::nullopt;
    }
    std::size_t first = bytes.size();
    if (!readUpTo(fd, titleMoreBytes, bytes) || bytes.size() == first) {
        return std::nullopt;
    }
    return firstPrompt(bytes);
}

std::optional<std::string> SessionSummary::firstPrompt(std::string_view bytes) {
    std::size_t lastFeed = bytes.rfind('\n');
    if (lastFeed == std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<std::string> slashCommand;
    for (const auto& record : TranscriptReader::parse(bytes.substr(0, lastFeed + 1))) {
        const AgentMessage* message = record.messageValue();
        if (message == nullptr || message->role != AgentMessage::Role::user) {
            continue;
        }
        auto prompt = message->prompt();
        if (!prompt || ClaudeMessage::isInterruption(*prompt)) {
            continue;
        }
        auto display = ClaudeMessage::displayPrompt(*prompt);
        if (!display) {
            continue;
        }
        AgentReference::Split split = AgentReference::split(*display);
        if (split.references.empty()) {
            // Trimming took the blank line that ends a block standing alone; read it as there.
            if (auto whole = AgentReference::split(*display + "\n\n"); !whole.references.empty()) {
                split = std::move(whole);
            }
        }
        std::string candidate = oneLine(split.text);
        if (candidate.empty()) {
            candidate = joined(split.references, ", ");
        }
        if (candidate.empty()) {
            continue;
        }
        if (!candidate.starts_with('/')) {
            return candidate;
        }
        if (!slashCommand) {
            slashCommand = std::move(candidate);
        }
    }
    return slashCommand;
}

} // namespace korvanta::agent
