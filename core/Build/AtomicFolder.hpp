#pragma once

#include <filesystem>
#include <vector>

namespace korvanta {

// Publishes a finished folder over an old one in one step, so that readers in other processes see
// the whole old folder or the whole new one: a rename when nothing stands at the target, otherwise
// an atomic exchange of the two names and removal of the old content. Volumes that cannot exchange
// names get two renames through a hidden aside name, with the old folder put back when the second
// fails. A process that died between those two renames leaves the old folder under its aside
// name (".<name>.<UUID>.old"); the next replacement of the same folder puts it back when nothing
// stands at the target, and removes such left-overs otherwise.
// Failures throw StoreError::io naming the paths and the errno.
class AtomicFolder {
public:
    static void replace(const std::filesystem::path& target, const std::filesystem::path& staged);
    // The fallback step of replace.
    static void swapByMoving(const std::filesystem::path& target, const std::filesystem::path& staged);

    // The exchange step (renameat2 with RENAME_EXCHANGE); returns 0 or an errno. Tests replace it.
    using Exchange = int (*)(const char* staged, const char* target);
    static Exchange exchange;

    // Called by the fallback between its two renames; tests use it to stop there.
    using Hook = void (*)();
    static Hook afterMovingAside;

    // The aside folders ".<name>.<UUID>.old" a fallback left beside the target, oldest first.
    static std::vector<std::filesystem::path> leftovers(const std::filesystem::path& target);
};

} // namespace korvanta
