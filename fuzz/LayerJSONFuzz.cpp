// Feeds arbitrary bytes to the readers of the layer records that come from outside: a box
// ([x0, y0, x1, y1]) and a fit ({"scale", "dx", "dy", "opacity"}). Whatever reads must write back
// to the same value, and a box that reads must have an area.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/Layers/LayerBox.hpp"
#include "core/Layers/LayerFit.hpp"

using namespace korvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    nlohmann::json value = nlohmann::json::parse(bytes, nullptr, false);
    if (value.is_discarded()) {
        return 0;
    }
    try {
        LayerBox box = LayerBox::fromJSON(value);
        if (box.width() < 1 || box.height() < 1 || !(LayerBox::fromJSON(box.toJSON()) == box)) {
            __builtin_trap();
        }
        box.description();
    } catch (const nlohmann::json::exception&) {
    }
    try {
        LayerFit::Fit fit = LayerFit::Fit::fromJSON(value);
        if (!(LayerFit::Fit::fromJSON(fit.toJSON()) == fit)) {
            __builtin_trap();
        }
    } catch (const nlohmann::json::exception&) {
    }
    return 0;
}
