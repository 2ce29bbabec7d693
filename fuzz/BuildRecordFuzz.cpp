#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Build/BuildRecord.hpp"

// build.json comes from whatever stands in the project folder: decoding never crashes, and a
// record that decodes encodes and decodes again to the same value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto record = korvanta::BuildRecord::decoded(bytes)) {
        auto again = korvanta::BuildRecord::decoded(record->encoded());
        if (!again || !(again->stages == record->stages)) {
            __builtin_trap();
        }
    }
    return 0;
}
