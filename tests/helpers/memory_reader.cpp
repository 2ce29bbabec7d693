// Another program of the same account trying to read a secret out of a running process, the ways
// a debugger, gcore or a script would:
//
//   memory_reader PID SECRET
//
// prints one line for each way: "mem: opened" or why not (/proc/PID/mem), "maps: read" or why not,
// "secret: found" or "secret: not found" (when the memory opened), "ptrace: attached" or why not
// (PTRACE_SEIZE, detached at once), and "vm: denied" or "vm: allowed" (process_vm_readv).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Region {
    unsigned long start;
    unsigned long end;
    bool stack;
};

// The readable regions of /proc/PID/maps, the stack first; none when it cannot be read.
bool readableRegions(pid_t pid, std::vector<Region>& regions) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    if (!maps) {
        return false;
    }
    std::string line;
    bool any = false;
    while (std::getline(maps, line)) {
        any = true;
        std::istringstream fields(line);
        std::string range;
        std::string permissions;
        fields >> range >> permissions;
        const auto dash = range.find('-');
        if (dash == std::string::npos || permissions.empty() || permissions[0] != 'r') {
            continue;
        }
        Region region{std::stoul(range.substr(0, dash), nullptr, 16), std::stoul(range.substr(dash + 1), nullptr, 16),
                      line.find("[stack]") != std::string::npos};
        // The sanitizers reserve terabytes; a secret lies in the stack or the heap, well below this.
        if (region.end - region.start > (64ul << 20)) {
            continue;
        }
        if (region.stack) {
            regions.insert(regions.begin(), region);
        } else {
            regions.push_back(region);
        }
    }
    return any;
}

bool found(int memory, const std::vector<Region>& regions, const std::string& secret) {
    std::vector<char> buffer;
    for (const Region& region : regions) {
        buffer.resize(region.end - region.start);
        const ssize_t got = ::pread(memory, buffer.data(), buffer.size(), static_cast<off_t>(region.start));
        if (got <= 0) {
            continue;
        }
        if (std::string_view(buffer.data(), static_cast<std::size_t>(got)).find(secret) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: memory_reader PID SECRET\n");
        return 2;
    }
    const pid_t pid = static_cast<pid_t>(std::atol(argv[1]));
    const std::string secret = argv[2];

    const std::string memPath = "/proc/" + std::to_string(pid) + "/mem";
    const int memory = ::open(memPath.c_str(), O_RDONLY | O_CLOEXEC);
    std::printf("mem: %s\n", memory >= 0 ? "opened" : std::strerror(errno));
    std::vector<Region> regions;
    const bool mapped = readableRegions(pid, regions);
    std::printf("maps: %s\n", mapped ? "read" : std::strerror(errno));
    if (memory >= 0) {
        std::printf("secret: %s\n", found(memory, regions, secret) ? "found" : "not found");
        ::close(memory);
    }

    if (::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0) {
        std::printf("ptrace: attached\n");
        ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    } else {
        std::printf("ptrace: %s\n", std::strerror(errno));
    }

    // Without the right to read, the kernel says so before it looks at the address.
    char byte = 0;
    iovec local{&byte, 1};
    iovec remote{reinterpret_cast<void*>(regions.empty() ? 0x1000ul : regions.front().start), 1};
    const ssize_t got = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
    std::printf("vm: %s\n", got < 0 && errno == EPERM ? "denied" : "allowed");
    return 0;
}
