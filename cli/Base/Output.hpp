#pragma once

#include <iosfwd>
#include <mutex>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvanta::cli {

// The tool's two streams: results on standard output, notes, warnings and the final failure
// message on standard error. Every line is written whole and flushed at once, from any thread.
class Output {
public:
    Output(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    // One result line.
    void line(std::string_view text);
    // One compact JSON object ("/" unescaped) as a line.
    void json(const nlohmann::json& value);
    // Text written as it stands (for a rendered skill text).
    void raw(std::string_view text);
    // A library note ("NOTE: …") or another line for standard error, as it stands.
    void errorLine(std::string_view text);
    // "NOTE: " and the text, unless the text already begins so.
    void note(std::string_view text);
    // "warning: " and the text.
    void warning(std::string_view text);

private:
    void write(std::ostream& stream, std::string_view text, bool newline);

    std::ostream& out_;
    std::ostream& err_;
    std::mutex mutex_;
};

} // namespace korvanta::cli
