// Feeds arbitrary bytes to the reader of the system's mount list: every mount read has an
// absolute root and point, and the other paths of any file through any mount are absolute.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/Permissions/MountTable.hpp"

using namespace korvanta::agent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const MountTable table = MountTable::parse(text);
    for (const auto& mount : table.mounts()) {
        if (mount.root.empty() || mount.root.front() != '/' || mount.point.empty() || mount.point.front() != '/') {
            std::abort();
        }
        for (std::string_view path : {std::string_view(mount.point), std::string_view("/"), std::string_view("/a/b")}) {
            for (const auto& other : table.otherPaths(path, mount.id)) {
                if (other.empty() || other.front() != '/') {
                    std::abort();
                }
            }
        }
    }
    (void)table.showsAnyTwice();
    return 0;
}
