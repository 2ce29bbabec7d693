// image.json is written by other programs too: any content decodes or fails cleanly, and what
// decodes encodes back to a form that decodes to the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/Generator/ImageSettings.hpp"
#include "core/Base/StateCoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    korvanta::ImageSettings settings;
    try {
        settings = korvanta::ImageSettings::fromJSON(korvanta::StateCoding::parse(text));
    } catch (const std::exception&) {
        return 0;
    }
    auto again = korvanta::ImageSettings::fromJSON(korvanta::StateCoding::parse(settings.encoded()));
    if (!(again == settings)) {
        std::abort();
    }
    return 0;
}
