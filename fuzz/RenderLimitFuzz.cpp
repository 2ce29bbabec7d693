// Codex error texts and limit.json contents come from outside: neither may crash the reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Generator/RenderLimit.hpp"
#include "core/Base/StateCoding.hpp"

// Both readers get the same bytes and one fixed clock, so an input gives the same result on each
// run. A limit that is read is also put into words, which covers the formatting.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    korvanta::Date now = korvanta::StateCoding::dateFromSeconds(1772539200).value();
    if (auto limit = korvanta::RenderLimit::parseCodex(text, now)) {
        (void)limit->message(now, "Europe/Berlin", "en_GB");
    }
    // Bytes that are not a valid limit may be refused with a std::exception; parseCodex runs
    // outside this try, so it may not throw.
    try {
        auto limit = korvanta::RenderLimit::fromJSON(korvanta::StateCoding::parse(text));
        (void)limit.message(now, "UTC", "en_US");
        (void)korvanta::StateCoding::encode(limit.toJSON());
    } catch (const std::exception&) {
    }
    return 0;
}
