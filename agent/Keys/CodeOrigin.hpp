#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::agent {

// Where the code of a process comes from: the system's library folders, or somewhere a program
// of the user could have put it. Judged from what /proc tells of the process: the environment it
// was started with (loader, character set converter and TLS variables) and what it has mapped.
// Paths are resolved in this process, which must share the peer's mount namespace and root; a
// path that means another folder to each process that reads it (a relative one, or one leading
// through a per-process link of /proc such as /proc/self/cwd) is never resolved here.
class CodeOrigin {
public:
    // The folders a trusted tool loads code from: the system's library folders (as written and
    // resolved). The tool's own folder is not among them: anyone who can run the tool can write
    // there.
    static std::vector<std::string> libraryFolders();
    // What in a /proc/<pid>/environ text would bring in code from outside `folders`, as a phrase
    // that names the variable to unset ("it was started with LD_PRELOAD (unset LD_PRELOAD where
    // korvanta runs)", "its LD_LIBRARY_PATH names /tmp/x, … (unset …)"); none when nothing.
    static std::optional<std::string> environmentInjection(std::string_view environment,
                                                           const std::vector<std::string>& folders);
    // The first executable mapping of a /proc/<pid>/maps text from a file outside `folders` (the
    // executable itself excepted), as a phrase; none when every one is inside.
    static std::optional<std::string> mappedInjection(std::string_view maps, const std::vector<std::string>& folders,
                                                      const std::string& executable);

    // An absolute path resolved without following any per-process link of /proc (cwd, root, exe,
    // fd/…: links that lead elsewhere for every process that follows them).
    struct Resolved {
        // The path it leads to, when it could be followed.
        std::optional<std::string> path;
        // It could be followed only through such a link.
        bool throughProcess = false;
    };
    static Resolved resolve(const std::string& path);
};

} // namespace korvanta::agent
