#include "PermissionBits.hpp"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace korvanta::test {

namespace {

constexpr std::uint32_t bypass = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// capget/capset act on the calling thread alone (glibc's wrappers of other credentials would
// change every thread).
bool capabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool setCapabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

PermissionBits::PermissionBits() {
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (!capabilities(data)) {
        held_ = ::geteuid() != 0;
        return;
    }
    saved_ = data[0].effective;
    if ((saved_ & bypass) == 0) {
        held_ = true;
        return;
    }
    data[0].effective &= ~bypass;
    dropped_ = setCapabilities(data);
    held_ = dropped_;
}

PermissionBits::~PermissionBits() {
    if (!dropped_) {
        return;
    }
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (capabilities(data)) {
        data[0].effective = saved_;
        setCapabilities(data);
    }
}

} // namespace korvanta::test
