/*
 * Makes work folders whose names record their maker, and later removes those left behind. make()
 * writes the pid and the current second into the name, owner() reads them back, and sweep() asks
 * ProcessTree whether that process still runs. The name is the only record of ownership, so make()
 * and owner() must change together. Folders with a known prefix but no readable owner are judged
 * by age instead.
 */
#include "core/Process/ScratchFolder.hpp"

#include <charconv>
#include <chrono>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "core/Base/UserFolders.hpp"
#include "core/Process/ProcessTree.hpp"
#include "core/Process/Subprocess.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

std::optional<std::string_view> afterPrefix(std::string_view name) {
    for (std::string_view prefix : ScratchFolder::prefixes) {
        if (name.substr(0, prefix.size()) == prefix) {
            return name.substr(prefix.size());
        }
    }
    return std::nullopt;
}

// Takes text only if it is a number from first to last character: "12x", an empty text or a value
// too large for the type gives nothing.
template <typename Number>
std::optional<Number> number(std::string_view text) {
    Number value{};
    if (text.empty() || text.size() > 19) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

fs::path ScratchFolder::make(std::string_view prefix, const Environment& environment) {
    // With pid 4242 at second 1000 and the first prefix this gives "korvanta-gen-4242-1000-", the
    // form that owner() takes apart.
    const std::string named = std::string(prefix) + std::to_string(::getpid()) + "-" + std::to_string(nowSeconds()) + "-";
    return Subprocess::makeTempDirectory(named, UserFolders::scratchFolder(environment));
}

std::optional<ScratchFolder::Owner> ScratchFolder::owner(std::string_view name) {
    const auto rest = afterPrefix(name);
    if (!rest) {
        return std::nullopt;
    }
    // <pid>-<second>-XXXXXX
    const auto first = rest->find('-');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const auto second = rest->find('-', first + 1);
    // After the prefix, "4242-1000-abcdef" has its dashes at 4 and 9 and is 16 long, which leaves
    // 16 - 9 - 1 = 6 characters for the random part.
    if (second == std::string_view::npos || rest->size() - second - 1 != 6) {
        return std::nullopt;
    }
    const auto pid = number<std::int32_t>(rest->substr(0, first));
    const auto made = number<std::int64_t>(rest->substr(first + 1, second - first - 1));
    // Pid 0 names no single process and would pass for one that is gone, so such a name falls
    // under the age rule.
    if (!pid || !made || *pid <= 0) {
        return std::nullopt;
    }
    return Owner{*pid, *made};
}

std::size_t ScratchFolder::sweep(const Environment& environment, bool own) {
    fs::path folder;
    try {
        folder = UserFolders::scratchFolder(environment);
    } catch (...) {
        return 0;
    }
    const auto self = static_cast<std::int32_t>(::getpid());
    const std::int64_t now = nowSeconds();
    std::size_t removed = 0;
    std::error_code error;
    // The error code form keeps an unreadable folder from throwing; the loop then ends with the
    // count so far.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!afterPrefix(name)) {
            continue;
        }
        struct stat info {};
        // lstat() does not follow links, so a link with a matching name is skipped, as are plain
        // files and folders of other users.
        if (::lstat(entry->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
            continue;
        }
        bool gone = false;
        if (const auto whose = owner(name)) {
            // A folder named after this pid but made before this process started is another's.
            gone = (own && whose->pid == self) ||
                   !ProcessTree::isAlive(whose->pid, Date(std::chrono::seconds(whose->made)));
        } else {
            // The limit is 86400 seconds: a folder last changed 90000 seconds ago goes, one at
            // exactly 86400 stays.
            gone = now - static_cast<std::int64_t>(info.st_mtime) > ownerlessAge;
        }
        if (gone) {
            std::error_code ignored;
            // remove_all() reports how many entries it deleted. A folder removed only in part sets
            // the error and is not counted, and the sweep goes on to the next one.
            if (fs::remove_all(entry->path(), ignored) > 0 && !ignored) {
                ++removed;
            }
        }
    }
    return removed;
}

} // namespace korvanta
