#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace korvanta::app {

// The performance drive's one writer: each line is "PERF ", the text and a newline on standard
// output, flushed at once, and the same bytes appended to the log file when there is one. The log
// is created (or emptied) with mode 0600 and never followed through a link; when it cannot be
// opened the lines go to standard output only. Write failures are not reported.
class PerfLine {
public:
    PerfLine(const std::string& logPath, std::FILE* out = stdout);
    ~PerfLine();
    PerfLine(const PerfLine&) = delete;
    PerfLine& operator=(const PerfLine&) = delete;

    // Writes one line; gives it without the newline.
    std::string say(std::string_view text);
    bool hasLog() const { return log_ >= 0; }

    // A number with `decimals` places in the C conventions, whatever the process's locale ("%.Nf":
    // halves to even on exact ties, "inf" and "nan" as printf writes them), a negative zero
    // written as zero.
    static std::string fixed(double value, int decimals);

private:
    std::FILE* out_;
    int log_ = -1;
};

} // namespace korvanta::app
