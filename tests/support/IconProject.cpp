#include "IconProject.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "core/Image/Bitmap.hpp"
#include "core/Image/PNGCodec.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::test {

namespace {

// A tile of one colour with rounded corners on a clear ground.
std::string tile(int pixels, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Bitmap bitmap(pixels, pixels);
    const double margin = pixels * 0.1;
    const double radius = pixels * 0.18;
    for (int y = 0; y < pixels; ++y) {
        for (int x = 0; x < pixels; ++x) {
            const double cx = std::clamp(x + 0.5, margin + radius, pixels - margin - radius);
            const double cy = std::clamp(y + 0.5, margin + radius, pixels - margin - radius);
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - cy;
            if (dx * dx + dy * dy > radius * radius) {
                continue;
            }
            std::uint8_t* pixel = bitmap.data() + (static_cast<std::size_t>(y) * pixels + x) * 4;
            pixel[0] = r;
            pixel[1] = g;
            pixel[2] = b;
            pixel[3] = 255;
        }
    }
    return PNGCodec::encode(bitmap);
}

} // namespace

std::string makeIconProject(const std::filesystem::path& folder, int count, int pixels) {
    std::filesystem::create_directories(folder);
    ProjectStore store(folder);
    if (!ProjectStore::exists(folder) && !store.create()) {
        throw std::runtime_error("could not make a project in " + folder.string());
    }
    const std::string set = store.readSets().front().id;
    std::vector<std::string> renders;
    for (int c = 0; c < 12; ++c) {
        renders.push_back(tile(pixels, static_cast<std::uint8_t>(40 + c * 17), static_cast<std::uint8_t>(200 - c * 11),
                               static_cast<std::uint8_t>(90 + (c * 53) % 160)));
    }
    const std::filesystem::path render = folder / "render.png";
    for (int i = 0; i < count; ++i) {
        std::ofstream(render, std::ios::binary | std::ios::trunc) << renders[static_cast<std::size_t>(i) % renders.size()];
        ProjectStore::AddIconArguments arguments;
        arguments.set = set;
        arguments.slug = "icon-" + std::to_string(i);
        arguments.title = "Icon " + std::to_string(i);
        arguments.prompt = "a tile";
        arguments.by = "claude-code";
        arguments.image = render;
        arguments.imageInfo = ImageInfo{pixels, pixels, true};
        arguments.created = Date(std::chrono::seconds(1'700'000'000 + i));
        store.addIcon(arguments);
    }
    std::filesystem::remove(render);
    return set;
}

} // namespace korvanta::test
