#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace korvanta {

// The one JSON writer of the core. nlohmann-json holds the values; this gives the exact text
// forms the files and protocol lines need: pretty or compact, keys in sorted order (always,
// plain byte order), "/" escaped or not, invalid UTF-8 replaced rather than failing.
class JSONWriter {
public:
    struct Options {
        bool pretty = true;
        bool escapeSlashes = false;
        // When false, invalid UTF-8 in a string makes the write throw (nlohmann::json::type_error)
        // instead of being replaced; for lines whose content must not change on the way out.
        bool replaceInvalidUTF8 = true;
    };

    static std::string write(const nlohmann::json& value, Options options);
    // Pretty, sorted, "/" unescaped: the form of every state file (without the final line feed).
    static std::string pretty(const nlohmann::json& value) { return write(value, {true, false}); }
    // One compact line, sorted, "/" unescaped: the form of protocol lines (without the line feed).
    static std::string compact(const nlohmann::json& value) { return write(value, {false, false}); }
};

} // namespace korvanta
