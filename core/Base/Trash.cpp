#include "core/Base/Trash.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Base/StoreError.hpp"
#include "core/Base/UserFolders.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

// Closes a descriptor when it goes.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int value) : fd(value) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

std::string padded(long value, int width) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value < 0 ? -value : value);
    std::string text(digits, result.ptr);
    while (static_cast<int>(text.size()) < width) {
        text.insert(text.begin(), '0');
    }
    return value < 0 ? "-" + text : text;
}

// Makes a folder mode 0700 unless it exists; answers whether it is a real folder of this user
// afterwards (a link in its place does not count).
bool ownFolder(const fs::path& folder, uid_t uid) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid;
}

// The device of a path, or of its nearest existing ancestor.
dev_t deviceOf(fs::path path) {
    while (true) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            return info.st_dev;
        }
        fs::path parent = path.parent_path();
        if (parent == path || parent.empty()) {
            return 0;
        }
        path = parent;
    }
}

// The folder a volume is mounted at: the highest ancestor of a path on the same device.
fs::path mountPoint(const fs::path& folder, dev_t device) {
    fs::path at = folder;
    while (true) {
        fs::path parent = at.parent_path();
        if (parent == at || parent.empty()) {
            return at;
        }
        struct stat info {};
        if (::stat(parent.c_str(), &info) != 0 || info.st_dev != device) {
            return at;
        }
        at = parent;
    }
}

std::string candidateName(const fs::path& item, int n) {
    std::string name = item.filename().string();
    if (n == 1) {
        return name;
    }
    std::string stem = item.stem().string();
    std::string extension = item.extension().string();
    if (stem.empty() || stem.front() == '.') {
        stem = name;
        extension.clear();
    }
    return stem + "." + std::to_string(n) + extension;
}

int renameNoReplace(const fs::path& from, int toFolder, const std::string& name) {
    if (::renameat2(AT_FDCWD, from.c_str(), toFolder, name.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without RENAME_NOREPLACE: the name was checked free just before.
    return ::renameat(AT_FDCWD, from.c_str(), toFolder, name.c_str()) == 0 ? 0 : errno;
}

} // namespace

fs::path Trash::homeTrash(const Environment& environment) {
    if (auto data = nonEmptyValue(environment, "XDG_DATA_HOME"); data && (*data)[0] == '/') {
        return fs::path(*data) / "Trash";
    }
    fs::path home;
    if (auto value = nonEmptyValue(environment, "HOME"); value && (*value)[0] == '/') {
        home = *value;
    } else {
        home = UserFolders::accountHome();
    }
    return home / ".local" / "share" / "Trash";
}

fs::path Trash::volumeTrash(const fs::path& topdir, uid_t uid) {
    fs::path shared = topdir / ".Trash";
    struct stat info {};
    if (::lstat(shared.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0) {
        fs::path mine = shared / std::to_string(uid);
        if (ownFolder(mine, uid)) {
            return mine;
        }
    }
    fs::path own = topdir / (".Trash-" + std::to_string(uid));
    if (!ownFolder(own, uid)) {
        throw StoreError::io("Cannot use " + own.string() + " as a trash: it is not a folder of this user");
    }
    return own;
}

std::string Trash::encodePath(std::string_view path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (unsigned char byte : path) {
        bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                     byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
        if (plain) {
            encoded += static_cast<char>(byte);
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xF];
        }
    }
    return encoded;
}

std::string Trash::deletionDate(time_t when) {
    struct tm local {};
    ::localtime_r(&when, &local);
    return padded(local.tm_year + 1900L, 4) + "-" + padded(local.tm_mon + 1, 2) + "-" + padded(local.tm_mday, 2) +
           "T" + padded(local.tm_hour, 2) + ":" + padded(local.tm_min, 2) + ":" + padded(local.tm_sec, 2);
}

std::string Trash::infoText(std::string_view path, std::string_view deletionDate) {
    return "[Trash Info]\nPath=" + encodePath(path) + "\nDeletionDate=" + std::string(deletionDate) + "\n";
}

Trash::Moved Trash::move(const fs::path& given, const Environment& environment) {
    std::error_code absoluteError;
    fs::path item = fs::absolute(given, absoluteError).lexically_normal();
    if (absoluteError || !item.has_filename()) {
        item = item.parent_path();
    }
    const std::string failure = "Cannot move " + item.string() + " to the trash";
    struct stat info {};
    if (::lstat(item.c_str(), &info) != 0) {
        throw StoreError::io(failure + StoreError::errnoSuffix(errno));
    }
    uid_t uid = ::getuid();

    fs::path trash = homeTrash(environment);
    std::string recorded = item.string();
    if (deviceOf(trash) == info.st_dev) {
        std::error_code ignored;
        fs::create_directories(trash.parent_path(), ignored);
        if (::mkdir(trash.c_str(), 0700) != 0 && errno != EEXIST) {
            throw StoreError::io(failure + ": cannot create " + trash.string() + StoreError::errnoSuffix(errno));
        }
    } else {
        fs::path topdir = mountPoint(item.parent_path(), info.st_dev);
        trash = volumeTrash(topdir, uid);
        // A volume's trash records paths relative to the volume.
        recorded = item.lexically_relative(topdir).string();
    }

    fs::path filesFolder = trash / "files";
    fs::path infoFolder = trash / "info";
    for (const auto& folder : {filesFolder, infoFolder}) {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            throw StoreError::io(failure + ": cannot create " + folder.string() + StoreError::errnoSuffix(errno));
        }
    }
    Descriptor files(::open(filesFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    Descriptor infos(::open(infoFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (files.fd < 0 || infos.fd < 0) {
        throw StoreError::io(failure + ": " + trash.string() + " is not a usable trash" + StoreError::errnoSuffix(errno));
    }
    struct stat filesInfo {};
    if (::fstat(files.fd, &filesInfo) != 0 || filesInfo.st_dev != info.st_dev) {
        throw StoreError::io(failure + ": " + trash.string() + " lies on another volume");
    }

    std::string text = infoText(recorded, deletionDate(::time(nullptr)));
    for (int n = 1; n < 100000; ++n) {
        std::string name = candidateName(item, n);
        std::string infoName = name + ".trashinfo";
        Descriptor record(::openat(infos.fd, infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (record.fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            throw StoreError::io(failure + ": cannot write " + (infoFolder / infoName).string() +
                                 StoreError::errnoSuffix(errno));
        }
        struct stat taken {};
        if (::fstatat(files.fd, name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
            ::unlinkat(infos.fd, infoName.c_str(), 0);
            continue;
        }
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t written = ::write(record.fd, text.data() + done, text.size() - done);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                int error = errno;
                ::unlinkat(infos.fd, infoName.c_str(), 0);
                throw StoreError::io(failure + ": cannot write " + (infoFolder / infoName).string() +
                                     StoreError::errnoSuffix(error));
            }
            done += static_cast<std::size_t>(written);
        }
        ::fsync(record.fd);
        if (int error = renameNoReplace(item, files.fd, name); error != 0) {
            ::unlinkat(infos.fd, infoName.c_str(), 0);
            if (error == EEXIST) {
                continue;
            }
            throw StoreError::io(failure + StoreError::errnoSuffix(error));
        }
        ::fsync(files.fd);
        return Moved{filesFolder / name, infoFolder / infoName};
    }
    throw StoreError::io(failure + ": no free name in " + filesFolder.string());
}

} // namespace korvanta
