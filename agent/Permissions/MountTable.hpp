#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::agent {

// The mounts a process sees, as the system lists them in /proc/self/mountinfo: which file system
// each one shows, from which of its folders, and where. One file system may be shown in several
// places (a folder bind-mounted elsewhere, the same disk mounted twice): a file then has a path
// through each of them, and a path compared as text with another says nothing of whether the two
// name the same file.
class MountTable {
public:
    struct Mount {
        std::uint64_t id = 0;
        std::string device;  // "major:minor" of the file system
        std::string root;    // the folder of the file system it shows, from the file system's top
        std::string point;   // where it shows it
    };

    MountTable() = default;

    // Reads the text of a mountinfo file; a line it cannot read is left out.
    static MountTable parse(std::string_view text);
    // The mounts of this process (none when the system does not list them).
    static MountTable ofThisProcess();

    const std::vector<Mount>& mounts() const { return mounts_; }

    // Whether some file system is shown in more than one place: only then can a file have a
    // second path through another mount.
    bool showsAnyTwice() const;

    // The other paths at which the file or folder `path` (absolute and without links, ".." or
    // "."), reached through the mount `mountId`, is shown too; and where a mount shows a folder
    // inside it, that mount's point (everything there lies inside `path`). Nothing when the mount
    // is not listed.
    std::vector<std::string> otherPaths(std::string_view path, std::uint64_t mountId) const;

    // The mount the file at `path` (absolute) is reached through, or that of the nearest folder
    // above it that exists; 0 when the system does not tell.
    static std::uint64_t mountOf(const std::string& path);

private:
    std::vector<Mount> mounts_;
};

} // namespace korvanta::agent
