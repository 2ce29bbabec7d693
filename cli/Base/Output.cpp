/*
 * Sends everything through one private write, whose single mutex covers both streams, so lines
 * written from two threads do not mix even when one is a result and the other a note.
 */
#include "cli/Base/Output.hpp"

#include <ostream>

#include "core/Base/JSONWriter.hpp"

namespace korvanta::cli {

void Output::write(std::ostream& stream, std::string_view text, bool newline) {
    std::lock_guard<std::mutex> guard(mutex_);
    stream << text;
    if (newline) {
        stream << '\n';
    }
    stream.flush();
}

void Output::line(std::string_view text) {
    write(out_, text, true);
}

void Output::json(const nlohmann::json& value) {
    write(out_, JSONWriter::compact(value), true);
}

void Output::raw(std::string_view text) {
    write(out_, text, false);
}

void Output::errorLine(std::string_view text) {
    write(err_, text, true);
}

void Output::note(std::string_view text) {
    // Searching back from position 0 tests the start only: "NOTE: x" passes unchanged, "x" becomes
    // "NOTE: x".
    if (text.rfind("NOTE: ", 0) == 0) {
        errorLine(text);
    } else {
        errorLine("NOTE: " + std::string(text));
    }
}

void Output::warning(std::string_view text) {
    errorLine("warning: " + std::string(text));
}

} // namespace korvanta::cli
