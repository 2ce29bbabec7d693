#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace korvanta::test {

// Runs `body` in a child process with a mount namespace of its own (and, where this user may
// not make one, a user namespace too), so that the mounts it makes are seen by nobody else and
// go with it. The child hands its findings back as text; a text starting with "!" is a reason
// the body could not run (no namespace, no mounts of that kind here).
struct Isolated {
    bool ran = false;
    std::string reason;
    std::string output;

    static Isolated inMountNamespace(const std::function<std::string()>& body);
};

// Moves the calling thread into a mount namespace of its own, with every mount private to it:
// the mounts it makes then are seen by it and by the processes it starts from now on, and by
// nobody else. Nothing when that worked, else the reason it did not.
std::string privateMountsForThisThread();

// Mounts made inside such a namespace; false (with errno set) when the system refuses.
bool bindMount(const std::filesystem::path& from, const std::filesystem::path& to);
// An overlay at `to` merging `lowers` (the first on top) under `upper`, with `work` beside it on
// the upper folder's file system (no ",", ":" or "\" in the paths).
bool overlayMount(const std::vector<std::filesystem::path>& lowers, const std::filesystem::path& upper,
                  const std::filesystem::path& work, const std::filesystem::path& to);

} // namespace korvanta::test
