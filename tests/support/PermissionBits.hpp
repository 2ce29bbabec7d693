#pragma once

#include <cstdint>

namespace korvanta::test {

// While it lives, the calling thread is held to files' permission bits even when it runs as the
// superuser: the rights to read, write and search past them (CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH) leave the thread's effective set, and come back when it goes. Other
// threads keep theirs. `held()` says whether an unreadable file now stays unreadable here (always
// for an ordinary user).
class PermissionBits {
public:
    PermissionBits();
    ~PermissionBits();
    PermissionBits(const PermissionBits&) = delete;
    PermissionBits& operator=(const PermissionBits&) = delete;

    bool held() const { return held_; }

private:
    std::uint32_t saved_ = 0;
    bool dropped_ = false;
    bool held_ = false;
};

} // namespace korvanta::test
