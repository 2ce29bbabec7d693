#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include <QIODevice>

#include "core/Base/OpenFolder.hpp"

namespace korvanta::app {

// The thumbnail folder `.cache/thumbs` of a project's state folder, reached from the state
// folder (opened once, when first needed) one level at a time without following links. Nothing is cached in it when a level is a
// link, not a folder or not owned by the user (the folder is then refused for good), and every
// read, write, rename and delete goes through the opened folder, so a link planted in the project
// never steers them elsewhere. Levels are made only below the state folder and only when a file
// is written. After close() nothing more is written. Thread-safe.
class ThumbFolder {
public:
    explicit ThumbFolder(const std::filesystem::path& stateRoot);
    ThumbFolder(const ThumbFolder&) = delete;
    ThumbFolder& operator=(const ThumbFolder&) = delete;

    // Where the folder is (for tests and the pruner's reports).
    const std::filesystem::path& path() const { return path_; }

    // The opened folder, made first with `create`; null while it is missing, when it is refused
    // and after close().
    const OpenFolder* folder(bool create);
    bool refused() const;

    void close();
    bool isClosed() const;

    // A regular file of the folder opened for reading; -1 when there is none (or it is a link).
    int openFile(std::string_view name);
    // Writes `name` whole: `write` fills a new temporary file `tempName` in the folder, which
    // then replaces `name` by rename. A failed step removes the temporary file. False when
    // nothing was written.
    bool replace(std::string_view name, std::string_view tempName, const std::function<bool(QIODevice&)>& write);

private:
    std::optional<OpenFolder> level(const OpenFolder& parent, std::string_view name, bool create);

    const std::filesystem::path stateRoot_;
    const std::filesystem::path path_;
    mutable std::mutex mutex_;
    OpenFolder root_;
    std::optional<OpenFolder> thumbs_;
    bool refused_ = false;
    bool closed_ = false;
};

} // namespace korvanta::app
