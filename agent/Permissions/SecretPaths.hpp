#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Base/Environment.hpp"

namespace korvanta::agent {

// The places that hold the user's secrets, which an agent may not read without asking: the
// private key file of the image keys, the ssh, GnuPG and AWS folders, .netrc, Git's stored
// credentials, the GitHub command line's folder, the sign-in files of Claude Code and Codex, and
// the environment and memory of every process (/proc/<pid>/environ and mem, and those of each
// thread). A path reaches a place when it names it or lies inside it, as written (".."
// taken by text) or as the file system resolves it (links followed); the places are compared in
// both forms as well.
class SecretPaths {
public:
    SecretPaths() = default;
    // `places` are absolute paths; `home` is the folder "~" stands for.
    SecretPaths(std::vector<std::string> places, std::string home);

    // The places of the user whose environment is given.
    static SecretPaths ofUser(const Environment& environment);

    const std::vector<std::string>& places() const { return places_; }
    const std::string& home() const { return home_; }

    // A judge of paths, with the places resolved once.
    class Check {
    public:
        // Reading the file at `absolute` could read a secret; with `recursive`, reading
        // everything beneath the folder `absolute` could (a place lies inside it).
        bool reaches(std::string_view absolute, bool recursive = false) const;

    private:
        friend class SecretPaths;
        // Each place as written and, when it resolves to something else, as resolved.
        std::vector<std::string> forms_;
    };
    Check check() const;

    bool operator==(const SecretPaths&) const = default;

private:
    std::vector<std::string> places_;
    std::string home_;
};

} // namespace korvanta::agent
