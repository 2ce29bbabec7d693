#pragma once

#include <filesystem>
#include <optional>

#include <QUrl>

namespace korvanta::app {

// A local file's path carried in a file URL byte for byte. A name the file system keeps in bytes
// that are not UTF-8 survives the trip through QML and back, where QUrl::fromLocalFile and
// toLocalFile (through QString) would put U+FFFD in their place and so name another file.
struct LocalFileUrl {
    LocalFileUrl() = delete;

    // The URL of an absolute path, every byte outside the unreserved ones percent-encoded.
    static QUrl of(const std::filesystem::path& path);
    // The path a local file URL names, its percent-encoded bytes decoded as they are; nothing for
    // a URL that is not a local file's (another scheme, or a host other than this computer).
    static std::optional<std::filesystem::path> path(const QUrl& url);
};

} // namespace korvanta::app
