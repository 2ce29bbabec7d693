// The key broker's answer is read from a socket: any bytes decode as a response or fail cleanly,
// and only the one line that asks for it makes the tool seal itself.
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
    if (korvanta::KeySource::asksToSeal(text) && text.find("seal") == std::string_view::npos) {
        __builtin_trap();
    }
    return 0;
}
