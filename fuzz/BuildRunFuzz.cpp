#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Build/BuildRun.hpp"

// run.json is read while another process rewrites it: decoding never crashes, and a status that
// decodes encodes and decodes again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto run = korvanta::BuildRun::decoded(bytes)) {
        auto again = korvanta::BuildRun::decoded(run->encoded());
        if (!again || again->pid != run->pid || again->stages != run->stages) {
            __builtin_trap();
        }
    }
    return 0;
}
