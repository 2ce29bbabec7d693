/*
 * Reads from the Linux kernel what KeyPeer needs to judge the program behind a socket. A first
 * look, sight, records the process and its executable; facts later reads them again, compares, and
 * adds the hash, tracers, namespaces, loaded code and holders of the socket, while sealing looks
 * at tracing and memory just before a key goes. Process ids are reused, so these readings end with
 * a check that the pidfd's process still lives. Failed readings of tracers, namespaces or loaded
 * code count against the peer. Hashes is shared between calls under its own mutex.
 */
#include "agent/Keys/KeyPeerProbe.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "agent/Keys/CodeOrigin.hpp"
#include "core/Base/FileBytes.hpp"

namespace korvanta::agent {

namespace fs = std::filesystem;

namespace {

// Closes its descriptor on every way out of a scope; a negative number, from a failed open, is
// left alone. A copy would close the same number twice.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

std::string procPath(pid_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

// Resolves by name, so for an exe link it fails once the program's file has been deleted. This is
// the path compared with the installed tool; executableIdentity looks at the file itself.
std::optional<std::string> resolvedPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) {
        return std::nullopt;
    }
    return std::string(buffer);
}

// The whole of a /proc file (they report no size); none when it cannot be read or holds more than
// `cap` bytes.
std::optional<std::string> readWhole(const std::string& path, std::size_t cap = 1 << 20) {
    return FileBytes::readRecord(path, cap);
}

// Whether the TracerPid of a /proc status text is not 0, or cannot be told.
bool tracerIn(std::string_view status) {
    // The leading line feed ties the match to the start of a line, and the 11 added below is the
    // length of this pattern.
    std::size_t at = status.find("\nTracerPid:");
    if (at == std::string_view::npos) {
        return true;
    }
    std::size_t start = status.find_first_not_of(" \t", at + 11);
    if (start == std::string_view::npos) {
        return true;
    }
    // A zero counts only when the line ends right after it: "0" means no tracer, while "4120"
    // differs at its first digit.
    return status[start] != '0' || (start + 1 < status.size() && status[start + 1] != '\n');
}

// What of the process brings in code from outside the system's library folders and the tool's
// own: its starting environment, then what it has mapped. Something when it cannot be read.
std::optional<std::string> injection(pid_t pid, const std::vector<std::string>& folders,
                                     const std::string& executable) {
    // A text above the cap reads as none, so an environment of more than 4 MiB is reported as
    // unreadable, not judged from a part of it.
    auto environment = readWhole(procPath(pid, "environ"), 4 << 20);
    if (!environment) {
        return "its environment cannot be read";
    }
    if (auto found = CodeOrigin::environmentInjection(*environment, folders)) {
        return found;
    }
    auto maps = readWhole(procPath(pid, "maps"), 16 << 20);
    if (!maps) {
        return "what it has loaded cannot be read";
    }
    return CodeOrigin::mappedInjection(*maps, folders, executable);
}

} // namespace

// Hashes from the descriptor's current position to the end and does not rewind, so the caller must
// pass one that nothing has been read from.
std::optional<std::string> KeyPeerProbe::sha256(int fd) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return std::nullopt;
    }
    std::vector<unsigned char> buffer(1 << 16);
    while (true) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            // A signal may interrupt the read before any byte arrives; that is no failure, so it
            // is tried again.
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        return std::nullopt;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // The high four bits come first: byte 167 gives 10 and 7, written "a7". KeyPeer compares
        // the text exactly, so the letters must stay lower case.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

std::optional<std::string> KeyPeerProbe::startTimeField(std::string_view stat) {
    // The command name in parentheses may hold anything, ")" included: fields follow the last ")".
    std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = stat.substr(close + 1);
    // Field 3 (state) is the first after the name; the start time is field 22.
    int field = 2;
    std::size_t at = 0;
    while (at < rest.size()) {
        while (at < rest.size() && rest[at] == ' ') {
            ++at;
        }
        if (at >= rest.size()) {
            break;
        }
        std::size_t end = rest.find(' ', at);
        if (end == std::string_view::npos) {
            end = rest.size();
        }
        ++field;
        // The counter starts at 2, so this is the twentieth word after the name.
        if (field == 22) {
            std::string_view value = rest.substr(at, end - at);
            while (!value.empty() && (value.back() == '\n')) {
                value.remove_suffix(1);
            }
            // The value stays text because it is only compared for equality; nothing can overflow,
            // and the clock's unit does not matter.
            if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
                return std::nullopt;
            }
            return std::string(value);
        }
        at = end;
    }
    return std::nullopt;
}

std::optional<std::string> KeyPeerProbe::startTime(pid_t pid) {
    auto stat = readWhole(procPath(pid, "stat"), 8192);
    if (!stat) {
        return std::nullopt;
    }
    return startTimeField(*stat);
}

namespace {

// Describes one state of a file, used both as the key of the hash cache and to notice a change.
// The change time is included because a program can set the modification time back after a
// rewrite, but not that one. Times become nanoseconds: 2 seconds and 5 nanoseconds give
// 2000000005.
KeyPeerProbe::FileIdentity identityOf(const struct stat& info) {
    KeyPeerProbe::FileIdentity identity;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    identity.changed = static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
    return identity;
}


// The executable of a process as a file, without opening it.
std::optional<KeyPeerProbe::FileIdentity> executableIdentity(pid_t pid) {
    // Following the exe link through stat reaches the file the process is running, even when
    // another file has since taken its path.
    struct stat info {};
    if (::stat(procPath(pid, "exe").c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return identityOf(info);
}

// True while the process the pidfd holds has not ended.
bool alive(int pidfd) {
    if (pidfd < 0) {
        return false;
    }
    // A pidfd becomes readable when its process ends, so no event within a zero wait means it
    // still runs. A failed poll is negative and counts as ended.
    pollfd ended{pidfd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&ended, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready == 0;
}

std::string socketLink(ino_t inode) { return "socket:[" + std::to_string(inode) + "]"; }

// Whether the descriptor entry `name` of the open fd folder links to `link`.
bool linksTo(int folder, const char* name, const std::string& link) {
    // The expected link needs at most 29 bytes. readlinkat adds no terminator and cuts longer
    // targets to 64, so the length is compared before the bytes.
    char target[64];
    ssize_t length = ::readlinkat(folder, name, target, sizeof target);
    return length == static_cast<ssize_t>(link.size()) && std::memcmp(target, link.data(), link.size()) == 0;
}

// Picks process, thread and descriptor entries out of /proc listings; ".", ".." and names such as
// "self" drop out.
bool isNumber(const char* name) {
    if (*name == '\0') {
        return false;
    }
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

// Remembers a hash under the file's identity, so a changed size or time leads to a new reading.
// The lock is not held while the file is hashed, which lets other workers look up theirs; two that
// miss together both hash, and the later result is stored. A failure is not remembered, so the
// next call tries again.
std::optional<std::string> KeyPeerProbe::Hashes::of(int fd, const FileIdentity& identity) {
    {
        std::lock_guard guard(mutex_);
        if (auto found = known_.find(identity); found != known_.end()) {
            return found->second;
        }
    }
    auto hash = sha256(fd);
    if (hash) {
        std::lock_guard guard(mutex_);
        // A few programs at most are ever asked about; a long-running broker keeps no history.
        if (known_.size() >= 16) {
            known_.clear();
        }
        known_[identity] = *hash;
    }
    return hash;
}

KeyPeerProbe::Sighting::~Sighting() {
    if (pidfd >= 0) {
        ::close(pidfd);
    }
}

// The pidfd has one owner: the source is set to -1 so that its destructor does not close the
// descriptor now held here.
KeyPeerProbe::Sighting::Sighting(Sighting&& other) noexcept
    : credentials(other.credentials), uid(other.uid), pid(other.pid), pidfd(other.pidfd), path(std::move(other.path)),
      executable(other.executable), startTime(std::move(other.startTime)) {
    other.pidfd = -1;
}

KeyPeerProbe::Sighting& KeyPeerProbe::Sighting::operator=(Sighting&& other) noexcept {
    // Without this test, assigning a sighting to itself would close its own pidfd.
    if (this != &other) {
        if (pidfd >= 0) {
            ::close(pidfd);
        }
        credentials = other.credentials;
        uid = other.uid;
        pid = other.pid;
        pidfd = other.pidfd;
        path = std::move(other.path);
        executable = other.executable;
        startTime = std::move(other.startTime);
        other.pidfd = -1;
    }
    return *this;
}

// Finds the "flags:" line and reads its value as octal. For example, 02000002 becomes 524290, in
// which facts later finds the close-on-exec bit through descriptorsOf. A missing line or a digit
// outside 0 to 7 gives none, which differs from a flags value of 0.
std::optional<unsigned long> KeyPeerProbe::fdinfoFlags(std::string_view fdinfo) {
    std::size_t at = 0;
    while (at < fdinfo.size()) {
        std::size_t end = fdinfo.find('\n', at);
        if (end == std::string_view::npos) {
            end = fdinfo.size();
        }
        std::string_view line = fdinfo.substr(at, end - at);
        if (line.substr(0, 6) == "flags:") {
            std::string_view value = line.substr(6);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                value.remove_prefix(1);
            }
            if (value.empty() || value.size() > 22 || value.find_first_not_of("01234567") != std::string_view::npos) {
                return std::nullopt;
            }
            unsigned long flags = 0;
            for (char digit : value) {
                flags = flags * 8 + static_cast<unsigned long>(digit - '0');
            }
            return flags;
        }
        at = end + 1;
    }
    return std::nullopt;
}

// Asks the kernel's socket diagnostics for the inode at the other end, since fstat tells only
// about this end. That number is what links in /proc fd folders show, so descriptorsOf and holders
// can search for it. None means the peer could not be found, and facts then leaves heldAlone
// false.
std::optional<ino_t> KeyPeerProbe::peerInode(int socket) {
    struct stat own {};
    if (::fstat(socket, &own) != 0 || !S_ISSOCK(own.st_mode)) {
        return std::nullopt;
    }
    Descriptor link{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (link.fd < 0) {
        return std::nullopt;
    }
    // Bounds the wait for the kernel's answer at two seconds; otherwise a missing one would hold
    // the calling thread.
    timeval patience{2, 0};
    ::setsockopt(link.fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } question{};
    question.header.nlmsg_len = sizeof question;
    question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without the dump flag this asks about one socket, the one whose inode is set below, not for
    // a list of all of them.
    question.header.nlmsg_flags = NLM_F_REQUEST;
    question.header.nlmsg_seq = 1;
    question.request.sdiag_family = AF_UNIX;
    // All state bits are set so that the socket is not left out because of its connection state.
    question.request.udiag_states = ~0u;
    // The diagnostic interface carries inodes in 32 bits. The reply is compared with a number
    // narrowed in the same way.
    question.request.udiag_ino = static_cast<__u32>(own.st_ino);
    question.request.udiag_show = UDIAG_SHOW_PEER;
    // No cookie is known from an earlier answer, so the inode alone picks the socket.
    question.request.udiag_cookie[0] = INET_DIAG_NOCOOKIE;
    question.request.udiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(link.fd, &question, sizeof question, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof question)) {
        return std::nullopt;
    }
    char answer[8192];
    ssize_t got;
    do {
        got = ::recv(link.fd, answer, sizeof answer, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return std::nullopt;
    }
    const std::size_t length = static_cast<std::size_t>(got);
    const __u32 ownInode = static_cast<__u32>(own.st_ino);
    for (std::size_t at = 0; at + sizeof(nlmsghdr) <= length;) {
        nlmsghdr header;
        // Headers are copied out because the byte buffer promises no alignment for these
        // structures.
        std::memcpy(&header, answer + at, sizeof header);
        // A length below the header's size could keep the loop from moving on, and one beyond the
        // received bytes would read past them.
        if (header.nlmsg_len < sizeof header || header.nlmsg_len > length - at) {
            break;
        }
        const std::size_t body = NLMSG_LENGTH(sizeof(unix_diag_msg));
        unix_diag_msg message;
        // An error reply has another type, so it is skipped and the search ends with none.
        if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY && header.nlmsg_len >= body) {
            std::memcpy(&message, answer + at + NLMSG_LENGTH(0), sizeof message);
            // The attributes follow the message, each aligned to four bytes.
            for (std::size_t attribute = at + NLMSG_ALIGN(body); message.udiag_ino == ownInode &&
                                                                 attribute + sizeof(rtattr) <= at + header.nlmsg_len;) {
                rtattr head;
                std::memcpy(&head, answer + attribute, sizeof head);
                // The same two bounds hold for attributes: each must cover its own header and end
                // within its message.
                if (head.rta_len < sizeof head || attribute + head.rta_len > at + header.nlmsg_len) {
                    break;
                }
                if (head.rta_type == UNIX_DIAG_PEER && head.rta_len >= RTA_LENGTH(sizeof(__u32))) {
                    __u32 peer;
                    std::memcpy(&peer, answer + attribute + RTA_LENGTH(0), sizeof peer);
                    // Zero stands for a socket without a peer and must not be searched for as an
                    // inode.
                    return peer == 0 ? std::nullopt : std::optional<ino_t>(peer);
                }
                // Lengths are rounded up to the next multiple of four: 8 stays 8, and 9 would move
                // on by 12.
                attribute += RTA_ALIGN(head.rta_len);
            }
        }
        at += NLMSG_ALIGN(header.nlmsg_len);
    }
    return std::nullopt;
}

// Maps each descriptor the process has on the socket to whether it is close-on-exec. An empty map
// means it holds none, while none means the listing or a matching entry's flags could not be read.
std::optional<std::map<int, bool>> KeyPeerProbe::descriptorsOf(pid_t pid, ino_t socket) {
    std::string folderPath = procPath(pid, "fd");
    DIR* folder = ::opendir(folderPath.c_str());
    if (!folder) {
        return std::nullopt;
    }
    const std::string link = socketLink(socket);
    std::map<int, bool> found;
    bool readable = true;
    while (dirent* entry = ::readdir(folder)) {
        if (!isNumber(entry->d_name) || !linksTo(::dirfd(folder), entry->d_name, link)) {
            continue;
        }
        auto info = readWhole(procPath(pid, "fdinfo") + "/" + entry->d_name, 8192);
        auto flags = info ? fdinfoFlags(*info) : std::nullopt;
        // One unreadable entry spoils the whole result, since a map without it would look
        // complete. The loop goes on so that the folder is still closed at the end.
        if (!flags) {
            readable = false;
            continue;
        }
        found[std::atoi(entry->d_name)] = (*flags & O_CLOEXEC) != 0;
    }
    ::closedir(folder);
    if (!readable) {
        return std::nullopt;
    }
    return found;
}

// Walks the processes in /proc and collects those with a descriptor on the socket, leaving out the
// peer itself. This shows ends shared through fork or passed over another socket, which the peer's
// own descriptors do not reveal.
std::set<pid_t> KeyPeerProbe::holders(ino_t socket, pid_t except) {
    std::set<pid_t> found;
    DIR* processes = ::opendir("/proc");
    if (!processes) {
        return found;
    }
    const std::string link = socketLink(socket);
    const uid_t self = ::geteuid();
    while (dirent* entry = ::readdir(processes)) {
        if (!isNumber(entry->d_name)) {
            continue;
        }
        pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
        if (pid == except) {
            continue;
        }
        // Another account's processes cannot be looked into (unless this is the superuser).
        struct stat owner {};
        if (::fstatat(::dirfd(processes), entry->d_name, &owner, 0) != 0 || (self != 0 && owner.st_uid != self)) {
            continue;
        }
        std::string folderPath = std::string("/proc/") + entry->d_name + "/fd";
        DIR* folder = ::opendir(folderPath.c_str());
        if (!folder) {
            continue;
        }
        while (dirent* descriptor = ::readdir(folder)) {
            if (isNumber(descriptor->d_name) && linksTo(::dirfd(folder), descriptor->d_name, link)) {
                found.insert(pid);
                // One matching descriptor settles this process; leaving only the inner loop still
                // closes its folder.
                break;
            }
        }
        ::closedir(folder);
    }
    ::closedir(processes);
    return found;
}

std::optional<std::string> KeyPeerProbe::namespacesApart(pid_t pid) {
    struct Kind {
        const char* link;
        const char* name;
    };
    static constexpr Kind kinds[] = {{"user", "user"}, {"mnt", "mount"}, {"net", "network"}};
    std::vector<std::string> apart;
    for (const Kind& kind : kinds) {
        // The namespaces of the thread that judges: where it resolves paths and connects.
        const std::string ours = std::string("/proc/thread-self/ns/") + kind.link;
        const std::string theirs = procPath(pid, "ns/") + kind.link;
        struct stat own {};
        struct stat other {};
        if (::stat(ours.c_str(), &own) != 0 || ::stat(theirs.c_str(), &other) != 0) {
            return "its namespaces cannot be read";
        }
        // Two processes share a namespace exactly when these entries are the same file, which
        // takes both the device and the inode to tell.
        if (own.st_dev != other.st_dev || own.st_ino != other.st_ino) {
            apart.emplace_back(kind.name);
        }
    }
    if (apart.empty()) {
        return std::nullopt;
    }
    std::string named = apart.front();
    for (std::size_t i = 1; i < apart.size(); ++i) {
        // The last name is joined with "and", earlier ones with commas: two give "user and mount",
        // three give "user, mount and network".
        named += (i + 1 == apart.size() ? " and " : ", ") + apart[i];
    }
    return "it runs in another " + named +
           " namespace than the Korvanta app (run korvanta outside unshare, containers and sandboxes)";
}

bool KeyPeerProbe::traced(pid_t pid) {
    // A tracer may hold any one thread: each has its own TracerPid.
    const std::string tasks = procPath(pid, "task");
    DIR* folder = ::opendir(tasks.c_str());
    if (!folder) {
        return true;
    }
    bool seen = false;
    bool found = false;
    while (dirent* entry = ::readdir(folder)) {
        if (!isNumber(entry->d_name)) {
            continue;
        }
        seen = true;
        const std::string task = tasks + "/" + entry->d_name;
        // A status that was read decides for its thread; the check below is for one that could not
        // be read.
        if (auto status = readWhole(task + "/status", 65536)) {
            found = found || tracerIn(*status);
            continue;
        }
        // A thread that has ended since the listing is traced by no one.
        struct stat info {};
        // If the thread's folder still exists, or fails for a reason other than being gone, its
        // tracer is unknown and counts as present.
        found = found || ::stat(task.c_str(), &info) == 0 || errno != ENOENT;
    }
    ::closedir(folder);
    // A listing without a single thread proves nothing, so it counts as traced too.
    return found || !seen;
}

namespace {

// Whether the memory of the process opens, as this thread is now.
bool memoryOpens(pid_t pid) {
    // Opening is enough: the kernel checks the right to the memory at this point, and no byte of
    // it is read.
    Descriptor memory{::open(procPath(pid, "mem").c_str(), O_RDONLY | O_CLOEXEC)};
    // Only the kernel's refusal counts as closed: a process gone is no proof of anything.
    return memory.fd >= 0 || (errno != EACCES && errno != EPERM);
}

// Tells whether the calling thread has effective capabilities, which could open memory closed to
// ordinary programs. Version 3 spreads the bits over two structures, so both are looked at. A
// failed call counts as holding some, which sends memoryReadable through its separate thread.
bool holdsCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return true;
    }
    return data[0].effective != 0 || data[1].effective != 0;
}

} // namespace

bool KeyPeerProbe::memoryReadable(pid_t pid) {
    if (!holdsCapabilities()) {
        return memoryOpens(pid);
    }
    // Capabilities belong to a thread: one of its own lays them aside and ends.
    bool readable = true;
    // The raw system calls act on the calling thread alone, so the broker's other threads keep
    // their capabilities.
    std::thread unprivileged([&readable, pid] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        // Returning early leaves readable true, so a trial that could not be made does not pass as
        // closed memory.
        if (::syscall(SYS_capget, &header, data) != 0) {
            return;
        }
        data[0].effective = 0;
        data[1].effective = 0;
        if (::syscall(SYS_capset, &header, data) != 0) {
            return;
        }
        readable = memoryOpens(pid);
    });
    // The thread writes to a local variable by reference; joining keeps that variable alive and
    // makes the result visible before it is returned.
    unprivileged.join();
    return readable;
}

// Fills in everything but answered, which stays false until the caller sets it. A sighting without
// a process, pidfd or start time returns the defaults, and KeyPeer::unsealed turns those down.
KeyPeer::Sealing KeyPeerProbe::sealing(const Sighting& sighting) {
    KeyPeer::Sealing sealing;
    const pid_t pid = sighting.pid;
    if (pid <= 0 || sighting.pidfd < 0 || !sighting.startTime) {
        return sealing;
    }
    sealing.traced = traced(pid);
    sealing.readable = memoryReadable(pid);
    // Checked last: while the process still lives, everything read above was about it.
    sealing.steady = startTime(pid) == sighting.startTime && alive(sighting.pidfd);
    return sealing;
}

// The credentials are those the kernel recorded for the connection, not something the peer sends.
// A step that fails returns what is known so far, and facts treats the gaps as a peer that is not
// steady.
KeyPeerProbe::Sighting KeyPeerProbe::sight(int socket) {
    Sighting sighting;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
        return sighting;
    }
    sighting.credentials = true;
    sighting.uid = credentials.uid;
    sighting.pid = credentials.pid;
    if (credentials.pid <= 0) {
        return sighting;
    }
    // Opened before the /proc readings: an id cannot pass to another process while its owner
    // lives, so the alive check afterwards covers what was read between.
    sighting.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, credentials.pid, 0));
    if (sighting.pidfd < 0) {
        return sighting;
    }
    sighting.startTime = startTime(credentials.pid);
    sighting.executable = executableIdentity(credentials.pid);
    sighting.path = resolvedPath(procPath(credentials.pid, "exe"));
    if (!alive(sighting.pidfd)) {
        // What was read may be of a process that took the id since.
        sighting.startTime.reset();
        sighting.executable.reset();
        sighting.path.reset();
    }
    return sighting;
}

// Compares the peer with its earlier sighting and gathers the rest of what KeyPeer::trusts asks.
// Early returns leave steady and heldAlone false, which is enough for a refusal. The order
// matters: readings first, then the checks that they all concerned one process running one file.
KeyPeer::Facts KeyPeerProbe::facts(int socket, const Sighting& sighting, const std::optional<std::string>& installedPath,
                                   Hashes* hashes) {
    KeyPeer::Facts facts;
    facts.sameUser = sighting.credentials && sighting.uid == ::geteuid();
    facts.path = sighting.path;
    const pid_t pid = sighting.pid;
    if (!facts.sameUser || pid <= 0 || sighting.pidfd < 0 || !sighting.path || !sighting.executable ||
        !sighting.startTime) {
        return facts;
    }
    // A program at another path is refused anyway, so hashing and the walks through /proc are
    // spared. No reason is recorded, and it gets the plain refusal.
    if (installedPath && *sighting.path != *installedPath) {
        return facts;
    }

    // Opening through the exe link hashes the program that is running, not a file put at its path
    // afterwards.
    Descriptor executable{::open(procPath(pid, "exe").c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat opened {};
    const bool haveOpened =
        executable.fd >= 0 && ::fstat(executable.fd, &opened) == 0 && S_ISREG(opened.st_mode);
    if (haveOpened) {
        // The identity comes from the opened descriptor, so the cached hash is filed under the
        // very file whose bytes are read.
        const FileIdentity identity = identityOf(opened);
        facts.hash = hashes ? hashes->of(executable.fd, identity) : sha256(executable.fd);
    }
    facts.traced = traced(pid);
    facts.apart = namespacesApart(pid);
    // After the request has arrived: what the tool loaded on its way there is mapped by now.
    facts.injection = injection(pid, CodeOrigin::libraryFolders(), *sighting.path);
    facts.injected = facts.injection.has_value();

    bool heldAlone = false;
    if (auto peer = peerInode(socket)) {
        auto own = descriptorsOf(pid, *peer);
        // An empty map fails as well: a peer that connected but no longer has the descriptor does
        // not hold its end.
        bool allCloseOnExec = own && !own->empty();
        if (own) {
            for (const auto& [fd, closeOnExec] : *own) {
                allCloseOnExec = allCloseOnExec && closeOnExec;
            }
        }
        // The walk over all processes is the costly part and runs only when the peer's own
        // descriptors have passed.
        heldAlone = allCloseOnExec && holders(*peer, pid).empty();
    }
    facts.heldAlone = heldAlone;

    const auto path = resolvedPath(procPath(pid, "exe"));
    const auto executableNow = executableIdentity(pid);
    // Links three looks at the executable: the opened file has the device and inode of the first
    // sighting, and the current one also matches it in size and times. A file rewritten in place
    // keeps its inode but not its change time.
    const bool sameExecutable = haveOpened && executableNow && sighting.executable->device == opened.st_dev &&
                                sighting.executable->inode == opened.st_ino && *executableNow == *sighting.executable;
    // Checked last: while the process still lives, everything read above was about it.
    facts.steady = sameExecutable && path == sighting.path && startTime(pid) == sighting.startTime &&
                   alive(sighting.pidfd);
    return facts;
}

// Sights and judges in one go, without a hash cache or an installed path to compare. Steady then
// covers just the time of this call, not the time since the connection was accepted.
KeyPeer::Facts KeyPeerProbe::facts(int socket) { return facts(socket, sight(socket)); }

} // namespace korvanta::agent
