#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Permissions/BrowserProfiles.hpp"
#include "agent/Permissions/HardLinks.hpp"
#include "agent/Permissions/MountTable.hpp"
#include "agent/Permissions/PhysicalPath.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta::agent {

// The places that hold the user's secrets, which an agent may not read without asking: the
// private key file of the image keys, the ssh, GnuPG and AWS folders, .netrc, Git's stored
// credentials, the GitHub command line's folder, the sign-in files of Claude Code and Codex, the
// credentials of Docker, Kubernetes, npm, PyPI, Cargo, Google Cloud, Azure and Terraform, the
// desktop's keyrings, the password store, the browser and mail profiles (cookies, saved logins:
// by name, by the profiles.ini lists of the Mozilla programs, and anywhere in the home by what a
// folder holds, see BrowserProfiles), and everything in the process file system (/proc, /dev/fd:
// there a name stands for whichever process looks, so this process cannot tell what the agent
// would read). A path reaches a place when it names it or lies inside it, as written (".." taken
// by text) or as the file system resolves it (links followed), for the path as written and for
// its tidied text; the places are compared in both forms as well. A file with more than one name
// (hard links) is a secret unless each of its names is in sight and harmless (see HardLinks), and
// so is a folder searched that holds such a file. A path through a mount that shows a
// part of the home or of a place elsewhere (a bind mount, the same disk mounted twice, an
// overlay merging such a folder) is judged as the paths the file has there as well. A place
// ending in "*" stands for the names in its folder that begin with the text before it.
class SecretPaths {
public:
    SecretPaths() = default;
    // `places` are absolute paths; `home` is the folder "~" stands for; below `profileHomes`
    // (absolute folders: the homes) a folder holding a browser profile's files is a secret as
    // well.
    SecretPaths(std::vector<std::string> places, std::string home, std::vector<std::string> profileHomes = {});

    // The places of the user whose environment is given.
    static SecretPaths ofUser(const Environment& environment);

    const std::vector<std::string>& places() const { return places_; }
    const std::string& home() const { return home_; }
    const std::vector<std::string>& profileHomes() const { return profileHomes_; }

    // A judge of paths for one judgement, with the places resolved once. The folders it walks
    // are kept for the paths judged after (many paths of one request lie in the same folders).
    class Check {
    public:
        // Reading the file at `absolute` could read a secret; with `recursive`, reading
        // everything beneath the folder `absolute` could (a place lies inside it).
        bool reaches(std::string_view absolute, bool recursive = false) const;
        // Names made beneath the folder `absolute` later could reach a secret: a place lies
        // inside it. The files it holds now are not read (a second name of a secret among them
        // is no reason to ask).
        bool reachesBelow(std::string_view absolute) const;

    private:
        friend class SecretPaths;
        // How many mounts deep the paths of a file through other mounts are followed: a way
        // through more of them asks.
        static constexpr int mountDepth = 4;
        // With `readsFiles`, the files read now are looked at too (their other names).
        bool reachesAt(std::string_view absolute, bool recursive, bool readsFiles, int depth) const;
        // Each name of the file (resolved, with more than one name) is in sight and harmless.
        bool namesAreHarmless(const PhysicalPath& file, int depth) const;
        // Whether the file at `physical` (resolved), reached through the mount `mountId`, is a
        // secret where a mount shows it from (and for a search, whether a mount beneath the
        // folder shows one).
        bool reachesThroughMounts(const std::string& physical, unsigned long long mountId, bool recursive,
                                  bool readsFiles, int depth) const;

        // Each place as written and, when it resolves to something else, as resolved.
        std::vector<std::string> forms_;
        std::shared_ptr<PhysicalPath::Cache> folders_;
        // The names of files with more than one name, looked for when such a file is read.
        std::shared_ptr<HardLinks> links_;
        std::shared_ptr<BrowserProfiles> profiles_;
        // The homes and the places outside them, resolved, with where their file systems hold
        // them: a mount of the same file system other than theirs shows them elsewhere.
        struct Shown {
            std::string path;
            std::string device;
            std::uint64_t mount = 0;
            std::string inside;  // the path within the file system
        };
        std::vector<Shown> shown_;
        std::shared_ptr<const MountTable> mounts_;
        // Some mount could show a home or a place elsewhere: only then are mounts looked at.
        bool views_ = false;
    };
    // `unsearched`: folders a search is not looked through for browser profiles (the projects'
    // state folders).
    Check check(const std::vector<std::string>& unsearched = {}) const;

    bool operator==(const SecretPaths&) const = default;

private:
    std::vector<std::string> places_;
    std::string home_;
    std::vector<std::string> profileHomes_;
};

} // namespace korvanta::agent
