/*
 * Puts a staged folder in a target's place. replace first settles what an interrupted fallback
 * left beside the target, then takes a plain rename, the exchange or swapByMoving, depending on
 * whether the target exists and which errno the exchange returns. The left-overs are found by name
 * alone, so the aside name made in swapByMoving and the pattern in leftovers must stay in step.
 * The exchange and the hook are static pointers shared by the whole process. Renames do not cross
 * file systems, so the staged folder must be on the target's volume.
 */
#include "core/Build/AtomicFolder.hpp"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "core/Base/ErrorText.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Base/UUID.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

int exchangeNames(const char* staged, const char* target) {
    if (::renameat2(AT_FDCWD, staged, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
        return 0;
    }
    return errno;
}

void removeTree(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
    if (error) {
        throw StoreError::io("Cannot remove " + path.string() + ": " + ErrorText::of(error));
    }
}

// Expects the 8-4-4-4-12 form: dashes at 8, 13, 18 and 23, hex digits of either case elsewhere.
bool isUUID(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Puts back the newest left-over when nothing stands at the target, and removes the others.
void settleLeftovers(const fs::path& target) {
    std::vector<fs::path> found = AtomicFolder::leftovers(target);
    if (found.empty()) {
        return;
    }
    if (::access(target.c_str(), F_OK) != 0 && errno == ENOENT) {
        // leftovers sorts oldest first, so back() is the newest.
        if (::rename(found.back().c_str(), target.c_str()) == 0) {
            found.pop_back();
        }
    }
    for (const fs::path& leftover : found) {
        removeTree(leftover);
    }
}

} // namespace

AtomicFolder::Exchange AtomicFolder::exchange = exchangeNames;
AtomicFolder::Hook AtomicFolder::afterMovingAside = nullptr;

std::vector<fs::path> AtomicFolder::leftovers(const fs::path& target) {
    const std::string prefix = "." + target.filename().string() + ".";
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code error;
    fs::directory_iterator it(target.parent_path(), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        // 36 is the length of the UUID and 4 that of ".old": for the target "renders" the prefix
        // ".renders." has 9 characters, so a match has 49.
        if (name.size() == prefix.size() + 36 + 4 && name.starts_with(prefix) && name.ends_with(".old") &&
            isUUID(std::string_view(name).substr(prefix.size(), 36))) {
            // On failure last_write_time gives the smallest time, so such a folder sorts as the
            // oldest.
            std::error_code timeError;
            found.emplace_back(fs::last_write_time(it->path(), timeError), it->path());
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> paths;
    for (auto& entry : found) {
        paths.push_back(std::move(entry.second));
    }
    return paths;
}

void AtomicFolder::replace(const fs::path& target, const fs::path& staged) {
    settleLeftovers(target);
    if (::access(target.c_str(), F_OK) != 0) {
        if (::rename(staged.c_str(), target.c_str()) != 0) {
            // Saved first, because building the message may change errno.
            int error = errno;
            throw StoreError::io("Cannot move " + staged.string() + " to " + target.string() +
                                 StoreError::errnoSuffix(error));
        }
        return;
    }
    int error = exchange(staged.c_str(), target.c_str());
    if (error == 0) {
        // After the exchange the staged name holds the old folder.
        removeTree(staged);
        return;
    }
    // These errnos are taken to mean that the volume or kernel cannot exchange names; other
    // failures are reported.
    if (error == EINVAL || error == ENOTTY || error == EOPNOTSUPP || error == ENOSYS) {
        swapByMoving(target, staged);
        return;
    }
    throw StoreError::io("Cannot swap " + staged.string() + " to " + target.string() +
                         StoreError::errnoSuffix(error));
}

void AtomicFolder::swapByMoving(const fs::path& target, const fs::path& staged) {
    // Beside the target, so that the rename stays on one volume and leftovers can find it.
    fs::path aside = target.parent_path() / ("." + target.filename().string() + "." + UUID::make() + ".old");
    if (::rename(target.c_str(), aside.c_str()) != 0) {
        int error = errno;
        throw StoreError::io("Cannot move aside " + target.string() + " to " + aside.string() +
                             StoreError::errnoSuffix(error));
    }
    if (afterMovingAside) {
        afterMovingAside();
    }
    if (::rename(staged.c_str(), target.c_str()) != 0) {
        // Saved before the rename back, which can overwrite errno.
        int error = errno;
        (void)::rename(aside.c_str(), target.c_str());
        throw StoreError::io("Cannot move " + staged.string() + " to " + target.string() +
                             StoreError::errnoSuffix(error));
    }
    removeTree(aside);
}

} // namespace korvanta
