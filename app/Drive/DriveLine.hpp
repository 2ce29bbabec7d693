#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/Drive/DriveRedactor.hpp"

namespace korvanta {

// The chat drive's one writer: each event becomes "CHAT " and one compact JSON object with sorted
// keys on standard output, flushed per line, and the same JSON text in the log file. Every line
// passes the redactor; invalid UTF-8 is replaced.
class DriveLine {
public:
    // `logPath` empty: no log file. The log is created (or emptied) with mode 0600 and never
    // followed through a link; when it cannot be opened the lines go to `out` only.
    DriveLine(DriveRedactor redactor, const std::string& logPath, std::FILE* out = stdout);
    ~DriveLine();
    DriveLine(const DriveLine&) = delete;
    DriveLine& operator=(const DriveLine&) = delete;

    // The JSON text of one event: `fields` with "event" and "ms" set over any of the same name.
    std::string compose(std::string_view event, nlohmann::json fields, std::int64_t ms) const;
    // Writes one event; gives its JSON text.
    std::string say(std::string_view event, nlohmann::json fields, std::int64_t ms);

    bool hasLog() const { return log_ >= 0; }
    DriveRedactor& redactor() { return redactor_; }

    // Whole milliseconds of a span in seconds, halves away from zero.
    static std::int64_t milliseconds(double seconds);
    // A text of more than `limit` characters (grapheme clusters) cut to `limit` and "…".
    static std::string cut(std::string_view text, std::size_t limit);

private:
    DriveRedactor redactor_;
    std::FILE* out_;
    int log_ = -1;
};

} // namespace korvanta
