#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Permissions/LinkedSecrets.hpp"
#include "agent/Permissions/BrowserProfiles.hpp"
#include "agent/Permissions/PhysicalPath.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta::agent {

// The places that hold the user's secrets, which an agent may not read without asking: the
// private key file of the image keys, the ssh, GnuPG and AWS folders, .netrc, Git's stored
// credentials, the GitHub command line's folder, the sign-in files of Claude Code and Codex, the
// credentials of Docker, Kubernetes, npm, PyPI, Cargo, Google Cloud, Azure and Terraform, the
// desktop's keyrings, the password store, the browser and mail profiles (cookies, saved logins:
// by name, and below the folders programs keep their files in also by what a folder holds, see
// BrowserProfiles),
// and everything in the process file system (/proc, /dev/fd: there a name stands for whichever
// process looks, so this process cannot tell what the agent would read). A path reaches a place
// when it names it or lies inside it, as written (".." taken by text) or as the file system
// resolves it (links followed), for the path as written and for its tidied text; the places are
// compared in both forms as well, and at every other place a mount shows them. A file with a
// second hard link is compared with the secret files by device and inode. A place ending in "*"
// stands for the names in its folder that begin with the text before it.
class SecretPaths {
public:
    SecretPaths() = default;
    // `places` are absolute paths; `home` is the folder "~" stands for; below `profileHomes`
    // (absolute folders) a folder holding a browser profile's files is a secret as well.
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

    private:
        friend class SecretPaths;
        // Each place as written and, when it resolves to something else, as resolved.
        std::vector<std::string> forms_;
        std::shared_ptr<PhysicalPath::Cache> folders_;
        // The secret files by device and inode, listed when a file with a second name is read.
        std::shared_ptr<LinkedSecrets> linked_;
        std::shared_ptr<BrowserProfiles> profiles_;
    };
    Check check() const;

    bool operator==(const SecretPaths&) const = default;

private:
    std::vector<std::string> places_;
    std::string home_;
    std::vector<std::string> profileHomes_;
};

} // namespace korvanta::agent
