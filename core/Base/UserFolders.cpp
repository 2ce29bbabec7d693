#include "core/Base/UserFolders.hpp"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Base/StoreError.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

fs::path absolutePath(const fs::path& path) {
    std::error_code error;
    auto result = fs::absolute(path, error);
    return error ? path : result.lexically_normal();
}

// The scratch folders this process made for itself, by the folder each lies in.
struct OwnScratch {
    struct Folder {
        fs::path folder;
        pid_t process = 0;
        // Stays when the process ends.
        bool kept = false;
    };
    std::mutex lock;
    std::map<fs::path, Folder> folders;
    bool atExit = false;
};

// Never destroyed: the removal at exit may run after other objects of static duration are gone.
OwnScratch& ownScratches() {
    static auto* own = new OwnScratch;
    return *own;
}

bool isOwnFolder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

} // namespace

fs::path UserFolders::accountHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (true) {
        int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        break;
    }
    if (found && found->pw_dir && found->pw_dir[0] == '/') {
        return fs::path(found->pw_dir);
    }
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        return fs::path(home);
    }
    return fs::path("/");
}

fs::path UserFolders::expandingTilde(std::string_view path) {
    if (path == "~") {
        return accountHome();
    }
    if (path.size() >= 2 && path[0] == '~' && path[1] == '/') {
        return absolutePath(accountHome() / std::string(path.substr(2)));
    }
    return absolutePath(fs::path(std::string(path)));
}

fs::path UserFolders::home(const Environment& environment) {
    if (auto value = nonEmptyValue(environment, "HOME"); value && (*value)[0] == '/') {
        return fs::path(*value);
    }
    return accountHome();
}

fs::path UserFolders::supportFolder(const Environment& environment) {
    if (auto data = nonEmptyValue(environment, "XDG_DATA_HOME"); data && (*data)[0] == '/') {
        return fs::path(*data) / "Korvanta";
    }
    return home(environment) / ".local" / "share" / "Korvanta";
}

std::optional<fs::path> UserFolders::runtimeFolder(const Environment& environment) {
    auto value = nonEmptyValue(environment, "XDG_RUNTIME_DIR");
    if (!value || (*value)[0] != '/' || !isOwnFolder(*value)) {
        return std::nullopt;
    }
    return fs::path(*value);
}

fs::path UserFolders::scratchFolder(const Environment& environment) {
    if (auto runtime = runtimeFolder(environment)) {
        fs::path folder = *runtime / "korvanta";
        ensurePrivateFolder(folder);
        return folder;
    }
    fs::path base = "/tmp";
    if (auto tmp = nonEmptyValue(environment, "TMPDIR"); tmp && (*tmp)[0] == '/') {
        base = *tmp;
    }
    std::string name = "korvanta-" + std::to_string(::getuid());
    fs::path folder = base / name;
    try {
        ensurePrivateFolder(folder);
        return folder;
    } catch (const StoreError&) {
        // Another account may have taken the usual name in a shared folder first: a private
        // folder of this process's own serves instead.
    }
    return ownScratch(base, name);
}

fs::path UserFolders::ownScratch(const fs::path& base, const std::string& name) {
    OwnScratch& own = ownScratches();
    const std::lock_guard<std::mutex> guard(own.lock);
    const pid_t self = ::getpid();
    if (auto found = own.folders.find(base); found != own.folders.end() && found->second.process == self) {
        // Still ours and private: the one this process uses.
        try {
            ensurePrivateFolder(found->second.folder);
            return found->second.folder;
        } catch (const StoreError&) {
            // Gone and its name taken meanwhile: another one.
        }
    }
    std::string pattern = (base / (name + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
        throw StoreError::io("Cannot create " + pattern + StoreError::errnoSuffix(errno));
    }
    fs::path made(buffer.data());
    own.folders[base] = OwnScratch::Folder{made, self};
    if (!own.atExit) {
        own.atExit = true;
        std::atexit([] { removeOwnScratch(); });
    }
    return made;
}

void UserFolders::keepOwnScratch(const fs::path& folder) {
    OwnScratch& own = ownScratches();
    const std::lock_guard<std::mutex> guard(own.lock);
    for (auto& [base, made] : own.folders) {
        if (made.folder == folder) {
            made.kept = true;
        }
    }
}

void UserFolders::removeOwnScratch() {
    OwnScratch& own = ownScratches();
    const std::lock_guard<std::mutex> guard(own.lock);
    // A child that was forked and ends through exit() leaves its parent's folders alone.
    const pid_t self = ::getpid();
    for (auto it = own.folders.begin(); it != own.folders.end();) {
        if (it->second.process != self || it->second.kept) {
            ++it;
            continue;
        }
        std::error_code ignored;
        fs::remove_all(it->second.folder, ignored);
        it = own.folders.erase(it);
    }
}

void UserFolders::ensurePrivateFolder(const fs::path& folder) {
    std::error_code error;
    if (folder.has_parent_path()) {
        fs::create_directories(folder.parent_path(), error);
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw StoreError::io("Cannot create " + folder.string() + StoreError::errnoSuffix(errno));
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        throw StoreError::io("Cannot create " + folder.string() + StoreError::errnoSuffix(errno));
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        throw StoreError::io("Cannot use " + folder.string() + ": it is not a folder owned by this user");
    }
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        throw StoreError::io("Cannot make " + folder.string() + " private" + StoreError::errnoSuffix(errno));
    }
}

} // namespace korvanta
