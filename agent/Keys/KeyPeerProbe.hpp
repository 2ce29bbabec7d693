#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <sys/types.h>

#include "agent/Keys/KeyPeer.hpp"

namespace korvanta::agent {

// Gathers the facts about the program at the other end of a key connection from the kernel, in
// three steps. When the connection is accepted (sight): SO_PEERCRED gives the peer's user and
// process, a pidfd holds that process so that its id cannot come to name another, and
// /proc/<pid> tells which executable it runs. Before the answer (facts): the same process must
// still run the same executable, which is opened once and hashed as opened; it must run in the
// broker's user, mount and network namespaces (elsewhere /proc shows the system's paths for
// whatever was bound over them, and its connections may go anywhere); it must be neither traced
// nor bring in code from outside the system's library folders (CodeOrigin: its starting
// environment names no LD_PRELOAD, LD_AUDIT, or library, converter or TLS module folder but the
// system's, and once its request has arrived /proc/<pid>/maps shows no code mapped from elsewhere
// but its own executable: a stand-in libcurl found through LD_LIBRARY_PATH is refused, also when
// it was put beside the installed tool, which ships no libraries); and it must hold the
// connection's other end alone: sock_diag names that socket, no other process may hold it
// (/proc/<pid>/fd), and every descriptor of it in the peer must be close-on-exec. A socket opened
// before an exec of the tool is never close-on-exec after it (the exec would have closed it), so a
// program that connects and then execs the installed tool, or hands the connection to a child
// first, is refused. Any step that fails leaves a fact unknown or false, which makes the peer
// untrusted.
//
// Last, before a key goes (sealing): the tool, asked to, has made itself non-dumpable, so that no
// program of this account without privileges can read its memory or trace it from then on, and
// no thread of it is traced.
//
// This holds against other users and against programs of this user that do not control the
// tool's process; one that starts the tool stopped and writes its memory before it asks, changes
// the application's own files or reads the keyring itself is beyond what a local socket can tell
// apart.
class KeyPeerProbe {
public:
    // A file as the kernel knows it: device and inode, and what changes when it is written.
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long modified = 0; // nanoseconds
        long long changed = 0;  // nanoseconds (status change: not settable by the user)
        friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
    };

    // The hashes of executables already read, by their file identity; any thread.
    class Hashes {
    public:
        std::optional<std::string> of(int fd, const FileIdentity& identity);

    private:
        std::mutex mutex_;
        std::map<FileIdentity, std::string> known_;
    };

    // What is seen of a peer when its connection is accepted. Owns the pidfd.
    class Sighting {
    public:
        Sighting() = default;
        ~Sighting();
        Sighting(Sighting&& other) noexcept;
        Sighting& operator=(Sighting&& other) noexcept;
        Sighting(const Sighting&) = delete;
        Sighting& operator=(const Sighting&) = delete;

        bool credentials = false;
        uid_t uid = 0;
        pid_t pid = 0;
        int pidfd = -1;
        // The executable at that moment: its resolved path and its file.
        std::optional<std::string> path;
        std::optional<FileIdentity> executable;
        std::optional<std::string> startTime;
    };

    static Sighting sight(int socket);
    // The facts of the peer seen as `sighting`. When `installedPath` is given and the peer's
    // executable is elsewhere, only its user and path are told (it cannot be trusted; nothing more
    // is read).
    static KeyPeer::Facts facts(int socket, const Sighting& sighting,
                                const std::optional<std::string>& installedPath = std::nullopt,
                                Hashes* hashes = nullptr);
    // Both steps at once.
    static KeyPeer::Facts facts(int socket);

    // Lower-case hex SHA-256 of what is left to read from an open file; none on a read failure.
    static std::optional<std::string> sha256(int fd);
    // Field 22 of /proc/<pid>/stat (start time in clock ticks since boot), as text.
    static std::optional<std::string> startTime(pid_t pid);
    // The start-time field of a /proc/<pid>/stat line.
    static std::optional<std::string> startTimeField(std::string_view stat);
    // The inode of the socket at the other end of a connected Unix socket (sock_diag).
    static std::optional<ino_t> peerInode(int socket);
    // The descriptors of a process that refer to the socket with this inode, each with whether it
    // is close-on-exec; none when the process's descriptors cannot be read.
    static std::optional<std::map<int, bool>> descriptorsOf(pid_t pid, ino_t socket);
    // The processes other than `except` that hold the socket with this inode, among those whose
    // descriptors can be read.
    static std::set<pid_t> holders(ino_t socket, pid_t except);
    // The namespaces (user, mount, network) in which the process runs apart from the calling
    // thread, as a phrase that says what to do; "its namespaces cannot be read" when they cannot
    // be compared; none when it shares them all.
    static std::optional<std::string> namespacesApart(pid_t pid);
    // Whether something traces any thread of the process; true when that cannot be told.
    static bool traced(pid_t pid);
    // Whether a program of this account without privileges could open the process's memory, as
    // the kernel answers it (true unless it refuses): a process that made itself non-dumpable is
    // closed to such programs, and to this one, unless it runs in a user namespace of this
    // account. When this thread holds capabilities, a thread of its own that lays them aside asks.
    static bool memoryReadable(pid_t pid);
    // What is seen of the peer of `sighting` once it said it made itself unreadable (`answered`
    // is left to the caller).
    static KeyPeer::Sealing sealing(const Sighting& sighting);
    // The "flags:" field of a /proc/<pid>/fdinfo/<fd> text (octal); none when missing.
    static std::optional<unsigned long> fdinfoFlags(std::string_view fdinfo);
};

} // namespace korvanta::agent
