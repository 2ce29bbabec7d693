#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::agent {

class PermissionPolicy;

// A file from which a command takes the names of the files it opens: `file -f LIST` (one name a
// line), `wc --files0-from=LIST` (names ended by NUL bytes), `shasum -c LIST` (checksum lines,
// each naming the file to digest). Every name in it is a read like a name on the command line,
// so a command with such a list runs without asking only when the list can be read here, whole
// and within a bound, and each name it holds is judged.
struct NameList {
    enum class Format {
        lines,      // one name a line (file's -f)
        nulEnded,   // names ended by NUL bytes, the last one possibly not (the coreutils' --files0-from)
        checksums,  // shasum's check lines: "DIGEST  NAME", "DIGEST *NAME", "SHA256 (NAME) = DIGEST"
    };

    std::string path;  // as the command received it; "-" for standard input
    Format format = Format::lines;

    // The most bytes of a list that are read: a longer list asks.
    static constexpr std::size_t byteLimit = 64 * 1024;

    // The names `text` holds, read the way the command reads them. A name the command would
    // unescape is unescaped; a line the command skips (a comment, a malformed checksum line)
    // names nothing.
    static std::vector<std::string> names(std::string_view text, Format format);

    // The names the list holds, read from the file the command would open (relative to the
    // policy's working folder). Nothing when they cannot be known for sure: standard input
    // (whatever the agent's shell hands over), a list that is missing, no regular file, longer
    // than `byteLimit`, unreadable, or one the agent may write without asking (inside a state
    // folder: a write running beside the command could change it after it was judged).
    std::optional<std::vector<std::string>> read(const PermissionPolicy& policy) const;

    bool operator==(const NameList&) const = default;
};

} // namespace korvanta::agent
