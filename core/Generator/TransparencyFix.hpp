#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Generator/ImageRequest.hpp"
#include "core/Generator/RenderLimit.hpp"
#include "core/Image/ImageProbe.hpp"
#include "core/Store/FixAttempt.hpp"

namespace korvanta {

// Repairs a render that came back with an opaque background: paid attempts through a caller's
// render function (odd ones edit the current image, even ones reroll the original request), then
// the free cut-out as the last resort. Never throws; every attempt is reported as it ends.
class TransparencyFix {
public:
    static constexpr std::string_view prompt =
        "Edit Image 1. Remove the backdrop, the checkerboard and any cast shadow so that everything outside the icon "
        "tile is fully transparent: a real alpha channel, no painted background of any kind. Keep the icon tile "
        "itself and everything on it identical: its shape, size, position, materials, colours, lighting, camera "
        "angle, framing and the image size. Output a PNG with transparency.";
    static constexpr std::int64_t defaultAttempts = 3;
    // The time-out of an edit without an original request.
    static constexpr double editTimeout = 540;

    // What the render function returns for one paid attempt.
    struct Render {
        std::filesystem::path image;
        std::string model;
    };

    struct Attempt {
        std::int64_t number = 0;
        FixAttempt::Kind kind = FixAttempt::Kind::transparencyEdit;
        double seconds = 0;
        std::optional<ImageProbe> probe;
        std::optional<std::string> error;

        bool isTransparent() const { return probe && probe->isTransparent; }
        // Seconds rounded to a tenth, halves away from zero.
        FixAttempt record() const;
    };

    struct Outcome {
        std::filesystem::path image;
        ImageProbe probe;
        std::optional<std::string> fixModel;
        std::vector<Attempt> attempts;
        bool rerolled = false;
        std::vector<std::string> fixes;
        std::optional<RenderLimit> limit;
        bool cutout = false;
        std::optional<std::filesystem::path> source;

        std::int64_t paidAttempts() const;
        bool isFixed() const { return fixModel.has_value() || cutout; }
        std::vector<FixAttempt> records() const;
    };

    using RenderFunction = std::function<Render(const ImageRequest& request, std::int64_t attempt)>;
    using AttemptCallback = std::function<void(const Attempt&)>;

    static ImageRequest editRequest(const std::filesystem::path& image, const std::optional<ImageRequest>& like);

    static Outcome run(const std::filesystem::path& image, const ImageProbe& probe,
                       const std::optional<ImageRequest>& original, std::int64_t attempts,
                       const std::optional<std::filesystem::path>& cutout, bool paid, const RenderFunction& render,
                       const AttemptCallback& onAttempt);
};

} // namespace korvanta
