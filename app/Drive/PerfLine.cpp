/*
 * Builds each line once in memory and hands it to two sinks in turn: a borrowed stdio stream,
 * which may be null, and a log descriptor this object opens and closes itself. A negative
 * descriptor means there is no log.
 */
#include "app/Drive/PerfLine.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvanta::app {

namespace {

// write() may take only part of the bytes, so the loop goes on from the remainder; an interrupted
// call is retried, any other failure drops the rest.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

PerfLine::PerfLine(const std::string& logPath, std::FILE* out) : out_(out) {
    if (!logPath.empty()) {
        log_ = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (log_ >= 0) {
            ::fchmod(log_, 0600); // an existing file keeps its mode through O_CREAT
        }
    }
}

PerfLine::~PerfLine() {
    if (log_ >= 0) {
        ::close(log_);
    }
}

std::string PerfLine::say(std::string_view text) {
    std::string line = "PERF ";
    line.append(text);
    line.push_back('\n');
    if (out_ != nullptr) {
        std::fwrite(line.data(), 1, line.size(), out_);
        std::fflush(out_);
    }
    if (log_ >= 0) {
        writeAll(log_, line);
    }
    line.pop_back();
    return line;
}

std::string PerfLine::fixed(double value, int decimals) {
    if (std::isnan(value)) {
        return std::signbit(value) ? "-nan" : "nan";
    }
    // Room for the largest double: a sign, 309 digits, the point and 89 decimals. A result that
    // doesn't fit becomes "0".
    std::array<char, 400> buffer{};
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    if (error != std::errc()) {
        return "0";
    }
    std::string text(buffer.data(), end);
    // Catches small negatives rounded away too: -0.04 with one decimal gives "-0.0", then "0.0".
    // "-inf" keeps its sign because of its letters.
    if (!text.empty() && text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) {
        text.erase(0, 1);
    }
    return text;
}

} // namespace korvanta::app
