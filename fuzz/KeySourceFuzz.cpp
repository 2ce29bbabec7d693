// The key broker's answer is read from a socket: any bytes decode as a response or fail cleanly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Generator/KeySource.hpp"
#include "core/Base/StateCoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        auto response = korvanta::KeySource::Response::fromJSON(korvanta::StateCoding::parse(text));
        (void)response.toJSON().dump();
    } catch (const std::exception&) {
    }
    return 0;
}
