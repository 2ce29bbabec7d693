/*
 * Supplies image results without a real generator, by drawing PNG tiles and playing back a script
 * of images and failures. run() records the request, picks the step by the number of requests so
 * far, then throws the step's failure or writes its images to disk. mutex_ guards the recorded
 * requests and is released before files are touched.
 */
#include "ScriptedImageGenerator.hpp"

#include "TestImages.hpp"
#include "TestSupport.hpp"
#include "core/Generator/ImageNames.hpp"
#include "core/Generator/TileShape.hpp"
#include "core/Image/PNGCodec.hpp"

#include <map>

namespace korvanta::test {

std::string drawTileRender(bool transparent, std::uint32_t tileColour);

std::string tileRender(bool transparent, std::uint32_t tileColour) {
    // Drawn once per kind: the pictures are large and the tests ask for them often.
    static std::mutex mutex;
    static std::map<std::pair<bool, std::uint32_t>, std::string> drawn;
    std::lock_guard<std::mutex> guard(mutex);
    // A new kind starts as an empty string, which marks it as not drawn; if drawing throws, the
    // next call tries again.
    auto& cached = drawn[{transparent, tileColour}];
    if (cached.empty()) {
        cached = drawTileRender(transparent, tileColour);
    }
    return cached;
}

std::string drawTileRender(bool transparent, std::uint32_t tileColour) {
    const std::int64_t side = TileShape::renderSide;
    const auto mask = TileShape::maskPlane(side);
    Bitmap bitmap = makeBitmap(side, side, [&](std::int64_t x, std::int64_t y) -> std::uint32_t {
        const std::uint8_t cover = mask[static_cast<std::size_t>(y * side + x)];
        // Half cover or more counts as tile, so the edge is hard and no pixel is a blend.
        if (cover >= 128) {
            return tileColour;
        }
        return transparent ? 0u : 0xFFFFFFFFu;
    });
    return PNGCodec::encode(bitmap);
}

ImageResult ScriptedImageGenerator::run(const ImageRequest& request) {
    if (onRun) {
        // Called before mutex_ is taken, because requests() locks it too. The first call gets 0.
        onRun(requests().size());
    }
    Step step;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        requests_.push_back(request);
        // The request is already recorded, so a call beyond the script counts too: with two steps,
        // the third call throws for step 3.
        if (requests_.size() > steps_.size()) {
            throw ImageFailure::noImage("the script has no step " + std::to_string(requests_.size()));
        }
        step = steps_[requests_.size() - 1];
    }
    if (step.failure) {
        throw *step.failure;
    }
    ImageResult result;
    result.outputDir = request.outputDir.value_or(std::filesystem::temp_directory_path());
    std::filesystem::create_directories(result.outputDir);
    const auto count = static_cast<std::int64_t>(step.images.size());
    for (std::int64_t i = 0; i < count; ++i) {
        auto path = result.outputDir / ImageNames::output(i, request.count, "png");
        writeFile(path, step.images[static_cast<std::size_t>(i)]);
        result.images.push_back(path);
    }
    result.model = step.model;
    result.seconds = 0.5;
    return result;
}

std::vector<ImageRequest> ScriptedImageGenerator::requests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
}

} // namespace korvanta::test
