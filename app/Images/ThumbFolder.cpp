#include "app/Images/ThumbFolder.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace korvanta::app {

namespace {

bool ours(const struct stat& info) { return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid(); }

} // namespace

ThumbFolder::ThumbFolder(const std::filesystem::path& stateRoot)
    : stateRoot_(stateRoot), path_(stateRoot / ".cache" / "thumbs") {}

bool ThumbFolder::refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

void ThumbFolder::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

bool ThumbFolder::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::optional<OpenFolder> ThumbFolder::level(const OpenFolder& parent, std::string_view name, bool create) {
    auto info = parent.entry(name);
    if (!info) {
        if (!create) {
            return std::nullopt;
        }
        int error = parent.makeFolder(name, 0755);
        if (error != 0 && error != EEXIST) {
            return std::nullopt;
        }
        info = parent.entry(name);
        if (!info) {
            return std::nullopt;
        }
    }
    if (!ours(*info)) {
        refused_ = true;
        return std::nullopt;
    }
    int error = 0;
    OpenFolder child = parent.child(name, &error);
    if (!child) {
        if (error == ELOOP || error == ENOTDIR) {
            refused_ = true;
        }
        return std::nullopt;
    }
    // What was opened, not what was looked at: the entry may have been swapped in between.
    struct stat opened {};
    if (::fstat(child.fd(), &opened) != 0 || !ours(opened)) {
        refused_ = true;
        return std::nullopt;
    }
    return child;
}

const OpenFolder* ThumbFolder::folder(bool create) {
    std::lock_guard lock(mutex_);
    if (closed_ || refused_) {
        return nullptr;
    }
    if (thumbs_) {
        return &*thumbs_;
    }
    if (!root_) {
        root_ = OpenFolder::open(stateRoot_, {});
        if (!root_) {
            return nullptr;
        }
    }
    auto cache = level(root_, ".cache", create);
    if (!cache) {
        return nullptr;
    }
    auto thumbs = level(*cache, "thumbs", create);
    if (!thumbs) {
        return nullptr;
    }
    thumbs_ = std::move(*thumbs);
    return &*thumbs_;
}

int ThumbFolder::openFile(std::string_view name) {
    const OpenFolder* folder = this->folder(false);
    if (folder == nullptr) {
        return -1;
    }
    int fd = ::openat(folder->fd(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool ThumbFolder::replace(std::string_view name, std::string_view tempName,
                          const std::function<bool(QIODevice&)>& write) {
    const OpenFolder* folder = this->folder(true);
    if (folder == nullptr) {
        return false;
    }
    const std::string temp(tempName);
    int fd = ::openat(folder->fd(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool written = false;
    {
        QFile file;
        if (file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            written = write(file);
            file.close();
            written = written && file.error() == QFileDevice::NoError;
        } else {
            ::close(fd);
        }
    }
    if (!written || isClosed() || folder->rename(temp, *folder, name) != 0) {
        folder->removeFile(temp);
        return false;
    }
    return true;
}

} // namespace korvanta::app
