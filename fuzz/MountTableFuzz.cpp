// Feeds arbitrary bytes to the reader of the system's mount list: every mount read has an
// absolute root and point, a path through any mount moved to its place in the
// file system is absolute, and the mounts found by point hold the path they were found for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/Permissions/MountTable.hpp"
#include "agent/Permissions/PathText.hpp"

using namespace korvanta::agent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const MountTable table = MountTable::parse(text);
    for (const auto& mount : table.mounts()) {
        if (mount.root.empty() || mount.root.front() != '/' || mount.point.empty() || mount.point.front() != '/') {
            std::abort();
        }
        if (table.withId(mount.id) == nullptr) {
            std::abort();
        }
        const MountTable::Mount* holding = table.holding(mount.point + "/x");
        if (holding == nullptr || !PathText::within(mount.point + "/x", holding->point)) {
            std::abort();
        }
        for (const auto* beneath : table.beneath(mount.point)) {
            if (!PathText::within(beneath->point, mount.point) || beneath->point == mount.point) {
                std::abort();
            }
        }
        for (std::string_view path : {std::string_view(mount.point), std::string_view("/"), std::string_view("/a/b")}) {
            if (PathText::within(path, mount.point)) {
                const std::string moved = MountTable::moved(path, mount.point, mount.root);
                if (moved.empty() || moved.front() != '/') {
                    std::abort();
                }
            }
        }
    }
    return 0;
}
