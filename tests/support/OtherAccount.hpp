#pragma once

#include <string>

#include <sys/types.h>

namespace korvanta::test {

// A second account of this machine, made for one test with useradd (a system account with a
// group of its own, no home, no login shell) and removed with userdel when the object goes. Only
// the superuser can make one: `made()` is false otherwise, and `why()` says why.
class OtherAccount {
public:
    OtherAccount();
    ~OtherAccount();
    OtherAccount(const OtherAccount&) = delete;
    OtherAccount& operator=(const OtherAccount&) = delete;

    bool made() const { return made_; }
    const std::string& why() const { return why_; }
    const std::string& name() const { return name_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

private:
    std::string name_;
    std::string why_;
    bool made_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

} // namespace korvanta::test
