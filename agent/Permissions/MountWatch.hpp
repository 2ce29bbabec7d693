#pragma once

#include <memory>

#include "agent/Permissions/MountTable.hpp"

namespace korvanta::agent {

// The mount table, read once and again only when it changes: the system reports a change of a
// mount namespace's mounts on an open mountinfo file (poll gives POLLPRI), so a judgement costs a
// check of that report instead of reading and indexing thousands of mounts. The table is that of
// the mount namespace the asking thread is in (a process that moves into another one, or a child
// made by fork, reads its own again).
//
// Safe from any thread: the table handed out is never changed, and the watch is guarded.
class MountWatch {
public:
    MountWatch() = delete;

    static std::shared_ptr<const MountTable> current();
};

} // namespace korvanta::agent
