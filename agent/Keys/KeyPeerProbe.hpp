#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

#include "agent/Keys/KeyPeer.hpp"

namespace korvanta::agent {

// Gathers the facts about the program at the other end of a Unix socket from the kernel:
// SO_PEERCRED gives its user and process; /proc/<pid> gives its start time (read before and
// after), its executable (opened once and hashed as opened), whether it is traced and whether it
// was started with LD_PRELOAD or LD_AUDIT. Any step that fails leaves a fact unknown or false,
// which makes the peer untrusted.
//
// The check holds against other users and against other programs of this user that do not
// control the tool's process; a program of the same user that can replace the installed tool,
// read the keyring or pass the connection on is beyond what a local socket can tell apart.
class KeyPeerProbe {
public:
    static KeyPeer::Facts facts(int socket);
    // The facts of a known process (no socket): what facts() gathers after SO_PEERCRED.
    static KeyPeer::Facts processFacts(pid_t pid, uid_t uid);

    // Lower-case hex SHA-256 of what is left to read from an open file; none on a read failure.
    static std::optional<std::string> sha256(int fd);
    // Field 22 of /proc/<pid>/stat (start time in clock ticks since boot), as text.
    static std::optional<std::string> startTime(pid_t pid);
    // The start-time field of a /proc/<pid>/stat line.
    static std::optional<std::string> startTimeField(std::string_view stat);
};

} // namespace korvanta::agent
