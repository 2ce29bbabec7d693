#include "core/Build/AtomicFolder.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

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
        throw StoreError::io("Cannot remove " + path.string() + ": " + error.message());
    }
}

} // namespace

AtomicFolder::Exchange AtomicFolder::exchange = exchangeNames;

void AtomicFolder::replace(const fs::path& target, const fs::path& staged) {
    if (::access(target.c_str(), F_OK) != 0) {
        if (::rename(staged.c_str(), target.c_str()) != 0) {
            int error = errno;
            throw StoreError::io("Cannot move " + staged.string() + " to " + target.string() +
                                 StoreError::errnoSuffix(error));
        }
        return;
    }
    int error = exchange(staged.c_str(), target.c_str());
    if (error == 0) {
        removeTree(staged);
        return;
    }
    if (error == EINVAL || error == ENOTTY || error == EOPNOTSUPP || error == ENOSYS) {
        swapByMoving(target, staged);
        return;
    }
    throw StoreError::io("Cannot swap " + staged.string() + " to " + target.string() +
                         StoreError::errnoSuffix(error));
}

void AtomicFolder::swapByMoving(const fs::path& target, const fs::path& staged) {
    fs::path aside = target.parent_path() / ("." + target.filename().string() + "." + UUID::make() + ".old");
    if (::rename(target.c_str(), aside.c_str()) != 0) {
        int error = errno;
        throw StoreError::io("Cannot move aside " + target.string() + " to " + aside.string() +
                             StoreError::errnoSuffix(error));
    }
    if (::rename(staged.c_str(), target.c_str()) != 0) {
        int error = errno;
        (void)::rename(aside.c_str(), target.c_str());
        throw StoreError::io("Cannot move " + staged.string() + " to " + target.string() +
                             StoreError::errnoSuffix(error));
    }
    removeTree(aside);
}

} // namespace korvanta
