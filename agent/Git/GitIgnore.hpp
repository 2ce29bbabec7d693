#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvanta::agent {

// Whether a project's .gitignore keeps the state folder out of Git, and adding the line that does.
class GitIgnore {
public:
    // ".korvanta/": the line that add() writes.
    static const std::string& entry();

    // Whether to offer the line: the folder lies in a Git working tree (a .git entry in it or above
    // it) and its own .gitignore does not ignore the state folder yet (an unreadable one counts as
    // empty).
    static bool shouldAsk(const std::filesystem::path& root);
    // <root>/.gitignore.
    static std::filesystem::path file(const std::filesystem::path& root);
    // Makes <root>/.gitignore ignore the state folder: creates it (never over a file that appeared
    // meanwhile) or appends the line (after a line feed when the last line has none), leaving the
    // existing lines alone; writes nothing when it already ignores the folder. A symbolic link or
    // anything but a regular file at that name is refused. Throws std::system_error.
    static void add(const std::filesystem::path& root);
    // Whether a line of the text is exactly N, N/, /N, /N/, **/N or **/N/ (N = ".korvanta") once
    // trimmed of spaces and tabs.
    static bool ignoresStore(std::string_view text);
};

} // namespace korvanta::agent
