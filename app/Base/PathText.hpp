#pragma once

#include <filesystem>

#include <QString>

namespace korvanta::app {

// An absolute path's bytes carried in a text: the path itself when it is UTF-8, else its file URL
// with every byte outside the unreserved ones percent-encoded ("file:///home/ada/bad-%FF"). A
// UTF-8 path reads as it always did (in the settings file too); one that is not keeps its bytes
// through QML and the settings file, where QString::fromStdString would put U+FFFD in their place
// and so name another folder, or none. An absolute path starts with "/", so the two forms never
// meet.
struct PathText {
    PathText() = delete;

    static QString of(const std::filesystem::path& path);
    // The path a text names: a file URL's bytes, else the text's own UTF-8. Empty for a URL that
    // names no local file.
    static std::filesystem::path path(const QString& text);
    // Whether the path is UTF-8 text, so that it reads the same as text and as bytes.
    static bool isText(const std::filesystem::path& path);
};

} // namespace korvanta::app
