#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvanta::agent {

// The mounts a process sees, as the system lists them in /proc/self/mountinfo: which file system
// each one shows, from which of its folders, and where. One file system may be shown in several
// places (a folder bind-mounted elsewhere, the same disk mounted twice), and an overlay or a FUSE
// view shows other folders at its own place under a device number of its own: a path compared as
// text with another says nothing of whether the two name the same file.
class MountTable {
public:
    struct Mount {
        std::uint64_t id = 0;
        std::string device;  // "major:minor" of the file system
        std::string root;    // the folder of the file system it shows, from the file system's top
        std::string point;   // where it shows it
        std::string type;    // the file system's type ("ext4", "overlay", "fuse", …)
    };

    MountTable() = default;

    // Reads the text of a mountinfo file; a line it cannot read is left out.
    static MountTable parse(std::string_view text);
    // The mounts of this process (none when the system does not list them).
    static MountTable ofThisProcess();

    const std::vector<Mount>& mounts() const { return mounts_; }

    // The mount with this number; nothing when it is not listed.
    const Mount* withId(std::uint64_t id) const;
    // The mounts whose point lies inside `folder` (absolute, without links, ".", ".." or a
    // trailing "/"), not at it.
    std::vector<const Mount*> beneath(std::string_view folder) const;
    // The mount at the longest point that holds `path` (the last one listed there): the mount a
    // path without links is reached through, as far as the list tells.
    const Mount* holding(std::string_view path) const;
    // `path`, which lies inside `folder` (or is it), moved below `to` (all three absolute,
    // without a trailing "/").
    static std::string moved(std::string_view path, std::string_view folder, std::string_view to);

private:
    void index();

    std::vector<Mount> mounts_;
    std::unordered_map<std::uint64_t, std::size_t> byId_;
    // Positions in `mounts_` by point (mounts at one point in the order they are listed).
    std::vector<std::size_t> sortedByPoint_;
    std::size_t longestPoint_ = 0;
};

} // namespace korvanta::agent
