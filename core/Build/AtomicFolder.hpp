#pragma once

#include <filesystem>

namespace korvanta {

// Publishes a finished folder over an old one in one step, so that readers in other processes see
// the whole old folder or the whole new one: a rename when nothing stands at the target, otherwise
// an atomic exchange of the two names and removal of the old content. Volumes that cannot exchange
// names get two renames through a hidden aside name, with the old folder put back when the second
// fails. Failures throw StoreError::io naming the paths and the errno.
class AtomicFolder {
public:
    static void replace(const std::filesystem::path& target, const std::filesystem::path& staged);
    // The fallback step of replace.
    static void swapByMoving(const std::filesystem::path& target, const std::filesystem::path& staged);

    // The exchange step (renameat2 with RENAME_EXCHANGE); returns 0 or an errno. Tests replace it.
    using Exchange = int (*)(const char* staged, const char* target);
    static Exchange exchange;
};

} // namespace korvanta
