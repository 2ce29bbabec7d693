#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace korvanta {

// An open folder descriptor reached one level at a time with O_NOFOLLOW|O_DIRECTORY, so no link
// on the way is ever followed. Operations on entries act on the entry itself, never on what a
// link points at. Move-only; closes its descriptor when it goes.
class OpenFolder {
public:
    OpenFolder() = default;
    explicit OpenFolder(int fd) : fd_(fd) {}
    OpenFolder(OpenFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder();

    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Opens `root` (following links: that is where the caller put it), then every component of
    // the relative path `beneath` without following any link. An invalid result carries the
    // errno in *error (ELOOP or ENOTDIR when a component is a link or not a folder).
    static OpenFolder open(const std::filesystem::path& root, const std::filesystem::path& beneath,
                           int* error = nullptr);
    // One level down, never through a link.
    OpenFolder child(std::string_view name, int* error = nullptr) const;

    // lstat of an entry; nothing when it is missing.
    std::optional<struct stat> entry(std::string_view name) const;
    bool hasFolder(std::string_view name) const;
    bool hasRegularFile(std::string_view name) const;
    // The names in the folder, "." and ".." left out, in listing order.
    std::vector<std::string> names() const;

    // Makes a folder; an errno, or 0.
    int makeFolder(std::string_view name, mode_t mode = 0755) const;
    // Renames an entry within this folder or into another open folder, never replacing an
    // existing entry; an errno (EEXIST when the name is taken), or 0.
    int renameNoReplace(std::string_view from, const OpenFolder& to, std::string_view name) const;
    // Renames an entry over whatever stands at the new name; an errno, or 0.
    int rename(std::string_view from, const OpenFolder& to, std::string_view name) const;
    // Removes an entry and everything beneath it. A link is removed as a link, never followed.
    // The first errno, or 0 (a missing entry is 0).
    int removeTree(std::string_view name) const;
    // Removes one file or link (not a folder); an errno, or 0 (a missing entry is 0).
    int removeFile(std::string_view name) const;
    // Copies an entry of this folder and what lies beneath it to a new name in another open
    // folder: folders and regular files are copied, links copied as links, other kinds left out.
    // `skip` leaves out entries directly inside the copied folder. An errno, or 0.
    int copyTree(std::string_view name, const OpenFolder& to, std::string_view newName,
                 const std::function<bool(std::string_view)>& skip = {}) const;

private:
    int fd_ = -1;
};

} // namespace korvanta
