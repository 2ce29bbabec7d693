#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Generator/ImageRequest.hpp"
#include "core/Image/Bitmap.hpp"
#include "core/Image/ColourProfile.hpp"

namespace korvanta {

// The geometry of the icon tile inside a render: the template a render request is drawn over,
// and the conformance that moves a drawn tile exactly onto the standard tile square.
class TileShape {
public:
    // Side of a render in pixels.
    static constexpr std::int64_t renderSide = 1254;
    // Share of the render side the tile covers (1024 / 1254).
    static constexpr double tileShare = 0.8165869218500797;

    // What conform found and did.
    struct Fit {
        std::int64_t side = 0;
        std::int64_t tile = 0;
        std::int64_t drawnWidth = 0;
        std::int64_t drawnHeight = 0;
        // Pixels by which the drawn tile was scaled beyond the tile square on every side.
        double overscan = 0;

        friend bool operator==(const Fit&, const Fit&) = default;
    };

    // The error of every failing operation here; its text is its description alone.
    class Unfit : public std::exception {
    public:
        explicit Unfit(std::string description) : description_(std::move(description)) {}
        const std::string& description() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        std::string description_;
    };

    // Inclusive pixel bounds of the tile found in a render.
    struct Bounds {
        std::int64_t minX = 0;
        std::int64_t maxX = 0;
        std::int64_t minY = 0;
        std::int64_t maxY = 0;
        friend bool operator==(const Bounds&, const Bounds&) = default;
    };

    // round(side x tileShare), halves away from zero: 1024 for 1254.
    static std::int64_t tileSide(std::int64_t side);

    // The prompt note naming reference image n (1-based) as the tile template.
    static std::string templateNote(std::int64_t n);

    // The request with the template appended as its last reference and the note added to its
    // prompt; nothing when the request already has more than 4 references.
    static std::optional<ImageRequest> withTemplate(const ImageRequest& request, const std::filesystem::path& templateFile);

    // Writes the flat grey silhouette of the tile in its place in a side x side frame.
    static void writeTemplate(const std::filesystem::path& url, std::int64_t side);

    // Finds the drawn tile in a render, scales and moves it onto the standard tile square, cuts
    // away everything outside the silhouette and writes the result as PNG to destination.
    static Fit conform(const std::filesystem::path& render, const std::filesystem::path& destination);

    // side x side bytes: 0 outside the tile, 255 inside, the anti-aliased outline between. The
    // silhouette fills a centred tile x tile square (tile: tileSide(side) when not given).
    static std::vector<std::uint8_t> maskPlane(std::int64_t side, std::optional<std::int64_t> tile = std::nullopt);

    // The tile measured along the central cross of a premultiplied side x side RGBA buffer, or
    // nothing when the centre row or column is not solid.
    static std::optional<Bounds> tileBounds(std::span<const std::uint8_t> rgba, std::int64_t side);

    // A cleared side x side premultiplied bitmap.
    static Bitmap rgbaContext(std::int64_t side);

    // Encodes the bitmap as PNG with the colour description and replaces the file whole; a failed
    // write leaves what was there.
    static void writePNG(const Bitmap& bitmap, const std::filesystem::path& url, const ColourProfile& colour = {});
};

} // namespace korvanta
