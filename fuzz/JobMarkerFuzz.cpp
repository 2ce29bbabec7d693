// Job marker files and the word a failed render leaves beside them come from other processes:
// decoding never crashes, and what decodes is written and read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/Store/JobFailure.hpp"
#include "core/Store/JobMarker.hpp"
#include "core/Base/StateCoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Both records are decoded from one reading of the bytes.
    nlohmann::json value;
    try {
        value = korvanta::StateCoding::parse(bytes);
    } catch (const std::exception&) {
        return 0;
    }
    try {
        korvanta::JobFailure failure = korvanta::JobFailure::fromJSON(value);
        korvanta::JobFailure again = korvanta::JobFailure::fromJSON(
            korvanta::StateCoding::parse(korvanta::StateCoding::encode(failure.toJSON())));
        if (!(again == failure)) {
            std::abort();
        }
    } catch (const std::exception&) {
    }
    korvanta::JobMarker marker;
    try {
        marker = korvanta::JobMarker::fromJSON(value);
    } catch (const std::exception&) {
        return 0;
    }
    korvanta::JobMarker again = korvanta::JobMarker::fromJSON(
        korvanta::StateCoding::parse(korvanta::StateCoding::encode(marker.toJSON())));
    if (!(again == marker)) {
        std::abort();
    }
    return 0;
}
