#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Permissions/HardLinks.hpp"
#include "agent/Permissions/MountTable.hpp"
#include "agent/Permissions/PackageStores.hpp"
#include "agent/Permissions/PhysicalPath.hpp"

namespace korvanta::agent {

// Which reads an agent may do without asking, for one judgement: a read is free only when
// everything it reads lies inside the project's roots, or in the system's public trees (/usr,
// /opt, /etc, /lib*, /bin, /sbin) in a file every account may read. Everything else asks: the home
// outside the project, /tmp, /run, /proc, /sys, /dev, /var, /mnt, /media, every other mount.
//
// A path is judged where the file system takes it: as written and as its tidied text (a program
// that tidies paths first opens the latter), each walked component by component (links followed,
// ".." taken after them); both readings must be free, and one that cannot be followed, or that
// leads through the process file system, asks.
//
// Inside a root, what the project shows from elsewhere asks:
// - a file through a mount whose source is not inside the project (a bind of a folder from
//   elsewhere, a FUSE view, an overlay, another disk), and a search or listing of a folder holding
//   such a mount;
// - a file with another name outside the project: a file with several names is read freely when
//   all of them are in sight inside the project (in the folder it is read from, in the project
//   as far as a bounded walk of it sees, in the projects' state folders), or when it is a package
//   file pnpm or uv installed from its store (see PackageStores); a search asks when a file
//   beneath the folder has a name out of sight;
// - the agents' configuration folders and the image keys' file (see SecretPaths), wherever they
//   lie;
// - anything that is no regular file or folder (a device, a pipe, a socket).
//
// The design skill's folders (see SecretPaths) are read freely wherever they lie, when the folder
// is no link itself, what is read there is reached through the folder's own mount, and a file
// read there has no other name outside its folder.
//
// In a public tree a file must be readable by every account (its "other" read bit, and the search
// bit of each folder on its way down from the tree's top), and must be reached through the mount
// of the tree's own file system: a mount below the tree's top shows something else there. A
// search there reads only folders of the same kind, within the walk's bounds.
class FreeReads {
public:
    // What a request does with a path.
    enum class Reach {
        file,        // reads the file (or lists the folder) it names
        names,       // looks at it: its names, sizes, times (ls, stat, realpath)
        search,      // reads everything beneath the folder (grep -r, rg, the Grep tool)
        namesBelow,  // looks at everything beneath the folder (find, du, ls -R, the Glob tool)
    };

    // The folders a search of a public tree may look through, and their entries, in all.
    static constexpr std::size_t publicFolders = 256;
    static constexpr std::size_t publicEntries = 4096;

    // `roots`: the project's folders (absolute); `places`: the secret places (absolute);
    // `uvCache`: uv's cache folder; `skills`: the skill's folders (absolute); `home`: the user's
    // home folder (absolute). A root that is the home folder or holds it makes nothing free: the
    // home's own files (its keys, its sign-ins) are no project's work.
    FreeReads(const std::vector<std::string>& roots, const std::vector<std::string>& places, std::string uvCache,
              const std::vector<std::string>& skills = {}, const std::string& home = {});
    FreeReads(const FreeReads&) = delete;
    FreeReads& operator=(const FreeReads&) = delete;
    FreeReads(FreeReads&&) noexcept;
    ~FreeReads();

    // Whether reading `absolute` this way is free.
    bool allows(std::string_view absolute, Reach reach);

    // The public tree `physical` (resolved) lies in ("/usr", "/lib64" …), or nothing.
    static std::string_view publicTree(std::string_view physical);

private:
    struct Root {
        std::string path;             // resolved
        std::uint64_t mount = 0;      // the mount it is reached through
        std::string device;           // that mount's file system
        std::string inside;           // its place in that file system
        bool holdsMounts = false;     // some mount lies beneath it
    };

    bool allowsResolved(const PhysicalPath& file, Reach reach);
    bool allowsInRoot(const PhysicalPath& file, const Root& root, Reach reach);
    bool allowsInPublicTree(const PhysicalPath& file, std::string_view tree, Reach reach);
    struct Skill {
        std::string path;         // resolved
        std::uint64_t mount = 0;  // the mount it is reached through
    };
    bool allowsInSkill(const PhysicalPath& file, const Skill& skill, Reach reach);
    // The mount shows the project's own files: the root's mount, or another showing a folder of
    // the same file system from inside the root.
    bool isProjectsOwn(const MountTable::Mount* mount, const Root& root) const;
    const MountTable::Mount* mountOf(const PhysicalPath& file) const;
    // Every name of the file (resolved, with several names) lies inside the project, or the file
    // is a package store's.
    bool namesStayInside(const PhysicalPath& file, const Root& root);
    // The names the file has in the state folders a walk of `folder` does not go into.
    unsigned long namesInStateFolders(const std::string& folder, unsigned long long device, unsigned long long inode);
    // Every file beneath the folder with several names keeps them inside the project.
    bool searchStaysInside(const std::string& folder, const Root& root);
    // Everything beneath the public folder can be read by every account, within the bounds.
    bool publicBeneath(const std::string& folder);

    std::unique_ptr<PhysicalPath::Cache> walks_;
    std::shared_ptr<const MountTable> mounts_;
    std::vector<Root> roots_;
    std::vector<std::string> stateFolders_;  // resolved
    std::vector<std::string> places_;        // as given and resolved
    std::vector<Skill> skills_;
    std::unique_ptr<HardLinks> links_;
    std::unique_ptr<PackageStores> stores_;
    std::size_t publicFolders_ = publicFolders;
    std::size_t publicEntries_ = publicEntries;
};

} // namespace korvanta::agent
