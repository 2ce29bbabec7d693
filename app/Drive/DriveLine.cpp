#include "app/Drive/DriveLine.hpp"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <unistd.h>

#include "core/Base/JSONWriter.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta {

namespace {

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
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

DriveLine::DriveLine(DriveRedactor redactor, const std::string& logPath, std::FILE* out)
    : redactor_(std::move(redactor)), out_(out) {
    if (!logPath.empty()) {
        log_ = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (log_ >= 0) {
            ::fchmod(log_, 0600); // an existing file keeps its mode through O_CREAT
        }
    }
}

DriveLine::~DriveLine() {
    if (log_ >= 0) {
        ::close(log_);
    }
}

std::string DriveLine::compose(std::string_view event, nlohmann::json fields, std::int64_t ms) const {
    if (!fields.is_object()) {
        fields = nlohmann::json::object();
    }
    fields["event"] = std::string(event);
    fields["ms"] = ms;
    return JSONWriter::compact(redactor_.redactedValue(fields));
}

std::string DriveLine::say(std::string_view event, nlohmann::json fields, std::int64_t ms) {
    std::string text = compose(event, std::move(fields), ms);
    std::string line = "CHAT " + text + "\n";
    if (out_) {
        std::fwrite(line.data(), 1, line.size(), out_);
        std::fflush(out_);
    }
    if (log_ >= 0) {
        writeAll(log_, text + "\n");
    }
    return text;
}

std::int64_t DriveLine::milliseconds(double seconds) {
    double ms = std::round(seconds * 1000);
    if (!(ms == ms)) {
        return 0;
    }
    constexpr double most = 9.2e18;
    return static_cast<std::int64_t>(std::clamp(ms, -most, most));
}

std::string DriveLine::cut(std::string_view text, std::size_t limit) {
    std::string valid = TextRules::validUTF8(text);
    if (TextRules::graphemeCount(valid) <= limit) {
        return valid;
    }
    return TextRules::graphemePrefix(valid, limit) + "\u2026";
}

} // namespace korvanta
