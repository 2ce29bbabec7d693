// Lines of /proc/<pid>/stat carry a command name any process may choose: reading never crashes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Process/ProcessTree.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    (void)korvanta::ProcessTree::parseStat(line, 1'700'000'000.0, 100);
    return 0;
}
