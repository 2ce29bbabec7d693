#include "agent/Permissions/MountWatch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace korvanta::agent {

namespace {

// The whole text of the open mountinfo file, from its start.
std::string readAll(int fd) {
    std::string text;
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        return text;
    }
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

std::shared_ptr<const MountTable> tableOf(int fd) {
    return std::make_shared<const MountTable>(MountTable::parse(readAll(fd)));
}

struct Watch {
    std::mutex mutex;
    int fd = -1;
    pid_t process = 0;
    dev_t namespaceDevice = 0;
    ino_t namespaceInode = 0;
    std::shared_ptr<const MountTable> table;
};

} // namespace

std::shared_ptr<const MountTable> MountWatch::current() {
    // Lives as long as the process: a judgement may run while static objects go.
    static Watch* const watch = new Watch;
    struct stat space {};
    if (::stat("/proc/thread-self/ns/mnt", &space) != 0) {
        // No way to tell namespaces apart: read the table each time.
        return std::make_shared<const MountTable>(MountTable::ofThisProcess());
    }
    std::lock_guard lock(watch->mutex);
    const pid_t process = ::getpid();
    const bool same = watch->fd >= 0 && watch->process == process && watch->namespaceDevice == space.st_dev &&
                      watch->namespaceInode == space.st_ino;
    if (!same) {
        // The report on a file opened by another process (before a fork) or for another
        // namespace says nothing of this one.
        if (watch->fd >= 0) {
            ::close(watch->fd);
        }
        watch->fd = ::open("/proc/thread-self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (watch->fd < 0) {
            watch->table.reset();
            return std::make_shared<const MountTable>();
        }
        watch->process = process;
        watch->namespaceDevice = space.st_dev;
        watch->namespaceInode = space.st_ino;
        // The report starts from the state the file was opened in: a change from now on is told.
        watch->table = tableOf(watch->fd);
        return watch->table;
    }
    pollfd changed{watch->fd, POLLPRI, 0};
    // Taking the report clears it: a change made while the table is read is told next time.
    if (::poll(&changed, 1, 0) != 0 || !watch->table) {
        watch->table = tableOf(watch->fd);
    }
    return watch->table;
}

} // namespace korvanta::agent
