#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Build/IconPackage.hpp"

// icon.json of a package may come from anywhere: reading it never crashes, and every layer read
// has a name and an image under the prefix.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto contents = korvanta::IconPackage::documentLayers(bytes, "out/App.icon/Assets/")) {
        for (const auto& layer : contents->layers) {
            if (layer.image.rfind("out/App.icon/Assets/", 0) != 0) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
