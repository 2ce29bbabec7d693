#include "core/Generator/TileShape.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/Base/AtomicFile.hpp"
#include "core/Base/CoreResources.hpp"
#include "core/Base/FileBytes.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Image/ImageDecoder.hpp"
#include "core/Image/PNGCodec.hpp"
#include "core/Image/RasterError.hpp"
#include "core/Image/Resampler.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

std::string sizeText(std::int64_t w, std::int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

} // namespace

std::int64_t TileShape::tileSide(std::int64_t side) {
    return static_cast<std::int64_t>(std::round(static_cast<double>(side) * tileShare));
}

std::string TileShape::templateNote(std::int64_t n) {
    return "Image " + std::to_string(n) +
           " is the tile template: a flat grey silhouette of the icon tile's exact outline, corner curve, size and "
           "position in the frame. The icon's tile fills that silhouette exactly, edge to edge, with the same "
           "outline, corner curve, size and position. Do not copy the template's grey, do not draw its outline, and "
           "do not draw a smaller tile inside it. Everything outside the silhouette is fully transparent.";
}

std::optional<ImageRequest> TileShape::withTemplate(const ImageRequest& request, const fs::path& templateFile) {
    if (request.refs.size() > 4) {
        return std::nullopt;
    }
    ImageRequest result = request;
    result.refs.push_back(templateFile);
    result.prompt = TextRules::trimmedEnd(request.prompt) + "\n\n" + templateNote(static_cast<std::int64_t>(result.refs.size()));
    return result;
}

Bitmap TileShape::rgbaContext(std::int64_t side) {
    if (side <= 0 || side > ImageDecoder::maxSide * 4) {
        throw Unfit("cannot make a " + std::to_string(side) + " px RGBA context");
    }
    try {
        return Bitmap(side, side, Bitmap::Alpha::premultiplied);
    } catch (const std::bad_alloc&) {
        throw Unfit("cannot make a " + std::to_string(side) + " px RGBA context");
    }
}

std::vector<std::uint8_t> TileShape::maskPlane(std::int64_t side, std::optional<std::int64_t> tile) {
    const std::int64_t t = tile.value_or(tileSide(side));
    const std::string missing = "TileMask.png is missing from " + std::string(CoreResources::bundleName);
    const auto url = CoreResources::url("TileMask", "png");
    if (!url) {
        throw Unfit(missing);
    }
    const auto bytes = FileBytes::readRegular(*url);
    if (!bytes) {
        throw Unfit(missing);
    }
    Bitmap mask;
    try {
        mask = ImageDecoder::decode(*bytes).bitmap;
    } catch (const RasterError&) {
        throw Unfit(missing);
    }
    if (side <= 0 || side > ImageDecoder::maxSide * 4) {
        throw Unfit("cannot make a " + std::to_string(side) + " px mask");
    }
    Bitmap context;
    std::vector<std::uint8_t> plane;
    try {
        context = Bitmap(side, side, Bitmap::Alpha::premultiplied);
        plane.resize(static_cast<std::size_t>(side * side));
    } catch (const std::bad_alloc&) {
        throw Unfit("cannot make a " + std::to_string(side) + " px mask");
    }
    const std::int64_t m = (side - t) / 2;
    Resampler::draw(mask, context, static_cast<double>(m), static_cast<double>(m), static_cast<double>(t),
                    static_cast<double>(t));
    // The silhouette's brightness over black: its premultiplied colour, as grey.
    const std::uint8_t* p = context.data();
    for (std::size_t i = 0; i < plane.size(); ++i, p += 4) {
        plane[i] = static_cast<std::uint8_t>((p[0] * 299 + p[1] * 587 + p[2] * 114 + 500) / 1000);
    }
    return plane;
}

void TileShape::writeTemplate(const fs::path& url, std::int64_t side) {
    const std::vector<std::uint8_t> plane = maskPlane(side, std::nullopt);
    Bitmap context = rgbaContext(side);
    std::uint8_t* p = context.data();
    for (std::size_t i = 0; i < plane.size(); ++i, p += 4) {
        const unsigned v = plane[i];
        if (v == 0) {
            continue;
        }
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>((128 * v + 127) / 255);
        p[3] = static_cast<std::uint8_t>(v);
    }
    writePNG(context, url);
}

std::optional<TileShape::Bounds> TileShape::tileBounds(std::span<const std::uint8_t> rgba, std::int64_t side) {
    if (side <= 0 || rgba.size() < static_cast<std::size_t>(side * side * 4)) {
        return std::nullopt;
    }
    const std::int64_t bandStart = 2 * side / 5;
    const std::int64_t bandEnd = 3 * side / 5;
    const std::int64_t band = bandEnd - bandStart;
    auto solid = [&](std::int64_t x, std::int64_t y) { return rgba[static_cast<std::size_t>((y * side + x) * 4 + 3)] >= 128; };
    auto solidRow = [&](std::int64_t y) {
        std::int64_t count = 0;
        for (std::int64_t x = bandStart; x < bandEnd; ++x) {
            count += solid(x, y) ? 1 : 0;
        }
        return 2 * count >= band;
    };
    auto solidColumn = [&](std::int64_t x) {
        std::int64_t count = 0;
        for (std::int64_t y = bandStart; y < bandEnd; ++y) {
            count += solid(x, y) ? 1 : 0;
        }
        return 2 * count >= band;
    };
    const std::int64_t c = side / 2;
    if (!solidRow(c) || !solidColumn(c)) {
        return std::nullopt;
    }
    Bounds bounds;
    bounds.minY = c;
    while (bounds.minY > 0 && solidRow(bounds.minY - 1)) {
        --bounds.minY;
    }
    bounds.maxY = c;
    while (bounds.maxY < side - 1 && solidRow(bounds.maxY + 1)) {
        ++bounds.maxY;
    }
    bounds.minX = c;
    while (bounds.minX > 0 && solidColumn(bounds.minX - 1)) {
        --bounds.minX;
    }
    bounds.maxX = c;
    while (bounds.maxX < side - 1 && solidColumn(bounds.maxX + 1)) {
        ++bounds.maxX;
    }
    return bounds;
}

void TileShape::writePNG(const Bitmap& bitmap, const fs::path& url, const ColourProfile& colour) {
    std::string bytes;
    try {
        bytes = PNGCodec::encode(bitmap, colour);
    } catch (const RasterError&) {
        throw Unfit("cannot encode " + url.filename().string());
    }
    try {
        AtomicFile::write(bytes, url);
    } catch (const StoreError&) {
        throw Unfit("cannot write " + url.string());
    }
}

TileShape::Fit TileShape::conform(const fs::path& render, const fs::path& destination) {
    DecodedImage decoded;
    {
        const auto bytes = FileBytes::readRegular(render);
        if (!bytes) {
            throw Unfit("not a readable image");
        }
        try {
            decoded = ImageDecoder::decode(*bytes);
        } catch (const RasterError&) {
            throw Unfit("not a readable image");
        }
    }
    const std::int64_t w = decoded.bitmap.width();
    const std::int64_t h = decoded.bitmap.height();
    if (w < 64 || w != h) {
        throw Unfit("the render is " + sizeText(w, h) + ", not square");
    }
    // A grey render is drawn in sRGB; an RGB one keeps its own colour description.
    const ColourProfile colour = decoded.grey ? ColourProfile{} : decoded.colour;
    const Bitmap a = decoded.bitmap.premultiplied();

    const auto bounds = tileBounds(std::span(a.data(), a.byteCount()), w);
    if (!bounds) {
        throw Unfit("no tile found: the middle of the render is not solid");
    }
    const std::int64_t dw = bounds->maxX - bounds->minX + 1;
    const std::int64_t dh = bounds->maxY - bounds->minY + 1;
    const bool opaqueCorner = a.pixel(0, 0)[3] >= 8 || a.pixel(w - 1, 0)[3] >= 8 || a.pixel(0, w - 1)[3] >= 8 ||
                              a.pixel(w - 1, w - 1)[3] >= 8;
    if (opaqueCorner && dw >= w && dh >= w) {
        throw Unfit("no clear edge around the tile: the render is opaque");
    }
    if (2 * dw < w || 2 * dh < w) {
        throw Unfit("the drawn tile is only " + sizeText(dw, dh) + " px");
    }
    if (static_cast<double>(std::max(dw, dh)) / static_cast<double>(std::min(dw, dh)) > 1.15) {
        throw Unfit("the drawn tile is " + sizeText(dw, dh) + " px, too far from square");
    }
    const std::int64_t t = static_cast<std::int64_t>(std::round(static_cast<double>(w) * tileShare));
    const std::int64_t margin = (w - t) / 2;
    const std::vector<std::uint8_t> plane = maskPlane(w, std::nullopt);
    Bitmap b = rgbaContext(w);

    auto drawWith = [&](double o) {
        b.clear();
        const double sx = (static_cast<double>(t) + 2 * o) / static_cast<double>(dw);
        const double sy = (static_cast<double>(t) + 2 * o) / static_cast<double>(dh);
        Resampler::draw(decoded.bitmap, b, static_cast<double>(margin) - o - sx * static_cast<double>(bounds->minX),
                        static_cast<double>(margin) - o - sy * static_cast<double>(bounds->minY),
                        sx * static_cast<double>(w), sy * static_cast<double>(w));
    };
    auto holes = [&]() {
        std::int64_t count = 0;
        const std::uint8_t* p = b.data();
        for (std::size_t i = 0; i < plane.size(); ++i, p += 4) {
            count += (plane[i] >= 128 && p[3] <= 191) ? 1 : 0;
        }
        return count;
    };

    constexpr std::int64_t steps[] = {3, 5, 8, 12, 16, 20};
    double best = 0;
    std::int64_t bestHoles = -1;
    double last = 0;
    for (std::int64_t k : steps) {
        const double o = static_cast<double>(t * k) / 1024.0;
        drawWith(o);
        last = o;
        const std::int64_t count = holes();
        if (bestHoles < 0 || count < bestHoles) {
            best = o;
            bestHoles = count;
        }
        if (count == 0) {
            break;
        }
    }
    if (bestHoles > 0 && best != last) {
        drawWith(best);
    }

    std::uint8_t* p = b.data();
    for (std::size_t i = 0; i < plane.size(); ++i, p += 4) {
        const unsigned v = plane[i];
        if (v == 0) {
            p[0] = p[1] = p[2] = p[3] = 0;
            continue;
        }
        const unsigned alpha = p[3];
        const unsigned d = std::max(alpha, 192u);
        for (int ch = 0; ch < 3; ++ch) {
            p[ch] = static_cast<std::uint8_t>(std::min(255u, (p[ch] * v + d / 2) / d));
        }
        p[3] = static_cast<std::uint8_t>((std::min(alpha, 192u) * v + 96) / 192);
    }
    writePNG(b, destination, colour);
    return Fit{w, t, dw, dh, best};
}

} // namespace korvanta
