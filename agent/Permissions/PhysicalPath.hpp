#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta::agent {

// The file an absolute path reaches when a program opens it: each component is looked up in
// the file system in turn, a symbolic link is replaced by its target on the spot and ".." steps
// to the parent of the folder actually reached (not of the text before it). Components past the
// first missing one are taken as written, since a program creating them would make plain folders
// (so ".." there steps back over them by text).
struct PhysicalPath {
    std::string path;           // absolute, no ".", "..", links or repeated "/"
    bool exists = false;        // the final component exists
    bool isRegularFile = false;
    bool isDirectory = false;
    unsigned long linkCount = 0;  // hard links of the final file when it exists
    unsigned int mode = 0;        // its type and permission bits (st_mode) when it exists
    // The final file when it exists: its file system and number there, and (from `resolve`) the
    // mount it is reached through; else the mount of the deepest folder on the way that exists
    // (0: unknown, or not asked).
    unsigned long long device = 0;
    unsigned long long inode = 0;
    unsigned long long mountId = 0;

    // Nothing when the path cannot be followed for sure: not absolute, a NUL byte, too many
    // links, a component that cannot be looked up, a file used as a folder, or a way through the
    // process file system (see `Walk`).
    static std::optional<PhysicalPath> resolve(std::string_view absolute);

    // The walk of `resolve`, telling apart a path that leads through the process file system
    // (/proc, and /dev/fd, /dev/stdin … which lead into it; as written or through links): its
    // names stand for the process that looks (its working folder, its root, its open files), so
    // what this process finds there says nothing of what another process opens. The walk stops
    // there, without looking further.
    //
    // With a cache, the folder part of the path (the text before its last "/") is walked once
    // for all the paths given in it, and only the last name is looked up for each. The cache
    // serves one judgement: what it holds is the file system as it was when it was walked.
    struct Walk;
    class Cache;
    static Walk walk(std::string_view absolute, Cache* cache = nullptr);
};

class PhysicalPath::Cache {
public:
    // The walks tell the mount each path is reached through (one more lookup per path).
    bool mounts = false;

    Cache();
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;
    ~Cache();

private:
    friend struct PhysicalPath;
    class Folders;
    std::unique_ptr<Folders> folders_;
};

struct PhysicalPath::Walk {
    std::optional<PhysicalPath> path;  // as `resolve` gives it
    bool throughProcessFiles = false;
};

} // namespace korvanta::agent
