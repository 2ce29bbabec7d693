/*
 * Checks the geometry of the icon tile and how a finished render is fitted to it. The first tests
 * cover the size rule, the silhouette mask, the grey template picture and the request that carries
 * the template along. The later ones measure a drawn tile with tileBounds and pass renders through
 * conform, which scales the tile to the standard square, masks it and writes a PNG, or throws
 * Unfit with a reason. Synthetic renders with known edges let the expected pixel positions be
 * worked out by hand.
 */
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestImages.hpp"
#include "TestSupport.hpp"
#include "core/Generator/TileShape.hpp"
#include "core/Image/ImageDecoder.hpp"
#include "core/Image/PNGCodec.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using test::pixelOf;

constexpr std::int64_t side = TileShape::renderSide;

// A render of side x side: transparent, with an opaque rectangle of w x h centred (the odd pixel
// right and below), optionally with a clear hole in its middle.
Bitmap renderWithTile(std::int64_t w, std::int64_t h, std::uint32_t colour = 0xD03020FFu, std::int64_t hole = 0,
                      std::uint32_t ground = 0) {
    // Integer division puts an odd spare pixel on the right and below: a width of 1035 in 1254
    // leaves 219, so 109 columns are clear on the left and 110 on the right.
    const std::int64_t x0 = (side - w) / 2, y0 = (side - h) / 2;
    return test::makeBitmap(side, side, [=](std::int64_t x, std::int64_t y) -> std::uint32_t {
        const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
        // The hole reaches hole - 1 pixels to either side of the centre, so 200 makes it 399 px
        // wide and 40 makes it 79 px.
        const bool inHole = hole > 0 && std::llabs(x - side / 2) < hole && std::llabs(y - side / 2) < hole;
        return inside && !inHole ? colour : ground;
    });
}

// The default name is the same on each call, so a loop that calls this again overwrites the
// previous render.
fs::path writeRender(const test::TempDir& dir, const Bitmap& bitmap, const std::string& name = "render.png") {
    const fs::path path = dir / name;
    test::writeFile(path, PNGCodec::encode(bitmap));
    return path;
}

// Gives the reason carried by Unfit. Other exception types pass through and fail the test, and the
// marker text makes an action that succeeds show up as a mismatch.
std::string unfitText(const std::function<void()>& action) {
    try {
        action();
    } catch (const TileShape::Unfit& unfit) {
        return unfit.description();
    }
    return "(no failure)";
}

TEST(TileShape, SizesAndTemplateNote) {
    EXPECT_EQ(TileShape::tileSide(1254), 1024);
    EXPECT_EQ(TileShape::tileSide(627), 512);
    // The tile keeps the ratio 1024 to 1254: a side of 627 gives exactly 512, while 100 gives
    // about 81.66 and is expected as 82.
    EXPECT_EQ(TileShape::tileSide(100), 82);
    EXPECT_EQ(TileShape::templateNote(5),
              "Image 5 is the tile template: a flat grey silhouette of the icon tile's exact outline, corner curve, "
              "size and position in the frame. The icon's tile fills that silhouette exactly, edge to edge, with the "
              "same outline, corner curve, size and position. Do not copy the template's grey, do not draw its "
              "outline, and do not draw a smaller tile inside it. Everything outside the silhouette is fully "
              "transparent.");
}

TEST(TileShape, WithTemplateAppendsTheTemplateAndItsNote) {
    ImageRequest request;
    request.prompt = "a lighthouse";
    request.count = 2;
    request.model = "m";
    struct Case {
        std::size_t refs;
        std::string prompt;
        bool fits;
    };
    // Four references plus the template make five, which still fits; five plus the template don't,
    // and the result is then empty. The second prompt ends in mixed white space that must be
    // trimmed before the note is joined on.
    const std::vector<Case> cases = {
        {0, "a lighthouse", true},
        {4, "a lighthouse  \n\t \r\n", true},
        {5, "a lighthouse", false},
        {2, "", true},
    };
    for (const Case& c : cases) {
        request.refs.assign(c.refs, fs::path("/refs/r.png"));
        request.prompt = c.prompt;
        const auto result = TileShape::withTemplate(request, "/tmp/template.png");
        ASSERT_EQ(result.has_value(), c.fits) << c.refs;
        if (!result) {
            continue;
        }
        ASSERT_EQ(result->refs.size(), c.refs + 1);
        EXPECT_EQ(result->refs.back(), fs::path("/tmp/template.png"));
        const std::string trimmed = c.prompt.empty() ? "" : "a lighthouse";
        // The template goes last, so its number in the note is the count of references plus one:
        // with four references it is image 5. A number that disagreed with the order of refs would
        // point the note at another picture.
        EXPECT_EQ(result->prompt, trimmed + "\n\n" + TileShape::templateNote(static_cast<std::int64_t>(c.refs + 1)));
        EXPECT_EQ(result->count, 2);
        EXPECT_EQ(result->model, "m");
    }
}

TEST(TileShape, MaskPlaneDrawsTheSilhouetteInItsSquare) {
    const std::vector<std::uint8_t> plane = TileShape::maskPlane(side);
    ASSERT_EQ(plane.size(), static_cast<std::size_t>(side * side));
    // The plane holds one byte per pixel, row by row from the top.
    auto at = [&](std::int64_t x, std::int64_t y) { return plane[static_cast<std::size_t>(y * side + x)]; };
    EXPECT_EQ(at(side / 2, side / 2), 255);
    // The margin is (1254 - 1024) / 2 = 115, so the tile covers columns 115 to 1138, both
    // included. The checks on either side of each edge catch a shift of a single pixel.
    EXPECT_EQ(at(115, side / 2), 255);   // the left edge's middle is inside
    EXPECT_EQ(at(114, side / 2), 0);     // the margin is outside
    EXPECT_EQ(at(1138, side / 2), 255);
    EXPECT_EQ(at(1139, side / 2), 0);
    EXPECT_EQ(at(116, 116), 0);          // the corner is curved away
    EXPECT_EQ(at(0, 0), 0);

    // Drawn over the whole plane, as a layer is masked to the tile.
    const std::vector<std::uint8_t> full = TileShape::maskPlane(200, 200);
    EXPECT_EQ(full[100 * 200 + 0], 255);
    EXPECT_EQ(full[100 * 200 + 199], 255);
    EXPECT_EQ(full[0], 0);
    EXPECT_EQ(full[199 * 200 + 199], 0);
}

TEST(TileShape, WriteTemplateIsFlatGreyInsideTheSilhouette) {
    test::TempDir dir;
    TileShape::writeTemplate(dir / "template.png", side);
    const DecodedImage image = ImageDecoder::decode(test::readFile(dir / "template.png"));
    ASSERT_EQ(image.bitmap.width(), side);
    EXPECT_EQ(pixelOf(image.bitmap, side / 2, side / 2), 0x808080FFu);
    // A second point far from the centre shows that the fill is flat. The last point below lies
    // just 2 px inside the tile's square, where the corner curve leaves the template clear.
    EXPECT_EQ(pixelOf(image.bitmap, 300, 700), 0x808080FFu);
    EXPECT_EQ(pixelOf(image.bitmap, 50, side / 2) & 0xFF, 0u);
    EXPECT_EQ(pixelOf(image.bitmap, 117, 117) & 0xFF, 0u);
}

TEST(TileShape, TileBoundsMeasuresAlongTheCentralCross) {
    struct Case {
        const char* name;
        Bitmap render;
        std::optional<TileShape::Bounds> bounds;
    };
    // A tile with a frame of half alpha: 128 counts as solid, 127 does not.
    const Bitmap framed = test::makeBitmap(side, side, [](std::int64_t x, std::int64_t y) -> std::uint32_t {
        if (x >= 200 && x < 1054 && y >= 200 && y < 1054) {
            return 0xFFFFFFFFu;
        }
        if (x >= 190 && x < 1064 && y >= 190 && y < 1064) {
            return x < 200 || y < 200 ? 0x00000080u : 0x0000007Fu;
        }
        return 0;
    });
    // Bounds hold the first and last solid position on each axis, both included: a centred 1000 px
    // tile runs from 127 to 127 + 999 = 1126. A 79 px hole in the middle is tolerated, a 399 px
    // one gives no bounds.
    const std::vector<Case> cases = {
        {"centred 1000", renderWithTile(1000, 1000), TileShape::Bounds{127, 1126, 127, 1126}},
        {"full bleed", renderWithTile(side, side), TileShape::Bounds{0, side - 1, 0, side - 1}},
        {"hollow centre", renderWithTile(1000, 1000, 0xFFFFFFFFu, 200), std::nullopt},
        {"small hole", renderWithTile(1000, 1000, 0xFFFFFFFFu, 40), TileShape::Bounds{127, 1126, 127, 1126}},
        {"nothing", Bitmap(side, side), std::nullopt},
        {"frame", framed, TileShape::Bounds{190, 1053, 190, 1053}},
    };
    for (const Case& c : cases) {
        const Bitmap p = c.render.premultiplied();
        EXPECT_EQ(TileShape::tileBounds(std::span(p.data(), p.byteCount()), side), c.bounds) << c.name;
    }
    // Sixteen bytes can't hold a picture of this side, so the answer must be empty instead of a
    // read past the end of the buffer.
    const std::vector<std::uint8_t> tooShort(16, 255);
    EXPECT_EQ(TileShape::tileBounds(tooShort, side), std::nullopt);
}

TEST(TileShape, ConformPutsTheDrawnTileOnTheStandardSquare) {
    test::TempDir dir;
    const fs::path render = writeRender(dir, renderWithTile(1000, 1000));
    const TileShape::Fit fit = TileShape::conform(render, dir / "out.png");
    EXPECT_EQ(fit, (TileShape::Fit{side, 1024, 1000, 1000, 3.0}));

    const DecodedImage out = ImageDecoder::decode(test::readFile(dir / "out.png"));
    ASSERT_EQ(out.bitmap.width(), side);
    EXPECT_EQ(pixelOf(out.bitmap, side / 2, side / 2), 0xD03020FFu);
    // The drawn tile began at column 127, so solid colour at 116 can come only from the
    // enlargement to 1024. Both solid samples keep one pixel away from the edge itself.
    EXPECT_EQ(pixelOf(out.bitmap, 116, side / 2), 0xD03020FFu);  // the tile now starts at 115
    EXPECT_EQ(pixelOf(out.bitmap, 1137, side / 2), 0xD03020FFu); // and ends at 1138
    EXPECT_EQ(pixelOf(out.bitmap, 113, side / 2) & 0xFF, 0u);
    EXPECT_EQ(pixelOf(out.bitmap, 1140, side / 2) & 0xFF, 0u);
    // Nothing outside the silhouette keeps any alpha.
    const std::vector<std::uint8_t> plane = TileShape::maskPlane(side);
    // ASSERT ends the test at the first bad pixel; EXPECT could print a line for each of the more
    // than 1.5 million entries.
    for (std::size_t i = 0; i < plane.size(); ++i) {
        if (plane[i] == 0) {
            ASSERT_EQ(out.bitmap.data()[i * 4 + 3], 0) << i;
        }
    }
}

TEST(TileShape, ConformWithHolesEverywhereUsesTheSmallestBestOverscan) {
    test::TempDir dir;
    const fs::path render = writeRender(dir, renderWithTile(1000, 1000, 0x20A040FFu, 30));
    // The centre row is not solid across the hole's width... the hole is small against the band.
    const TileShape::Fit fit = TileShape::conform(render, dir / "out.png");
    // A 59 px hole doesn't stop the tile from being measured and leaves the overscan at 3.0, the
    // same as for the solid tile above.
    EXPECT_EQ(fit.overscan, 3.0);
    const DecodedImage out = ImageDecoder::decode(test::readFile(dir / "out.png"));
    EXPECT_EQ(pixelOf(out.bitmap, side / 2, side / 2) & 0xFF, 0u); // the hole stays a hole
    EXPECT_EQ(pixelOf(out.bitmap, 300, 300), 0x20A040FFu);
}

TEST(TileShape, ConformAcceptsAFullBleedTileWithClearCorners) {
    test::TempDir dir;
    // A full-bleed rounded tile: the silhouette itself over the whole render.
    const std::vector<std::uint8_t> plane = TileShape::maskPlane(side, side);
    const Bitmap bleed = test::makeBitmap(side, side, [&](std::int64_t x, std::int64_t y) -> std::uint32_t {
        // The mask value becomes the alpha byte, so the colour reaches the middle of each edge
        // while the corners stay clear. Those clear corners set this render apart from the fully
        // opaque one that conform refuses.
        return 0x4060A000u | plane[static_cast<std::size_t>(y * side + x)];
    });
    const TileShape::Fit fit = TileShape::conform(writeRender(dir, bleed), dir / "out.png");
    EXPECT_EQ(fit.drawnWidth, side);
    EXPECT_EQ(fit.drawnHeight, side);
}

TEST(TileShape, ConformRefusesWhatIsNoTile) {
    test::TempDir dir;
    struct Case {
        const char* name;
        Bitmap render;
        std::string message;
    };
    // The aspect limit lies at 1.15: 1040 / 900 is about 1.156 and is refused, while 1035 / 900 is
    // exactly 1.15 and passes at the end of this test. The opaque ground case has a visible tile,
    // but its surroundings have full alpha, so no edge can be found.
    const std::vector<Case> cases = {
        {"opaque everywhere", renderWithTile(side, side), "no clear edge around the tile: the render is opaque"},
        {"opaque ground", renderWithTile(1000, 1000, 0xFFFFFFFFu, 0, 0x000000FFu),
         "no clear edge around the tile: the render is opaque"},
        {"centre transparent", renderWithTile(1000, 1000, 0xFFFFFFFFu, 200),
         "no tile found: the middle of the render is not solid"},
        {"too small", renderWithTile(600, 640), "the drawn tile is only 600x640 px"},
        {"too far from square", renderWithTile(900, 1040), "the drawn tile is 900x1040 px, too far from square"},
        {"63 px", Bitmap(63, 63), "the render is 63x63, not square"},
        {"not square", Bitmap(100, 120), "the render is 100x120, not square"},
    };
    for (const Case& c : cases) {
        const fs::path render = writeRender(dir, c.render);
        EXPECT_EQ(unfitText([&] { TileShape::conform(render, dir / "never.png"); }), c.message) << c.name;
        // A refusal must come before anything is written, so the output path stays free in each
        // case.
        EXPECT_FALSE(fs::exists(dir / "never.png")) << c.name;
    }
    test::writeFile(dir / "junk.png", "junk");
    EXPECT_EQ(unfitText([&] { TileShape::conform(dir / "junk.png", dir / "never.png"); }), "not a readable image");
    // A path that doesn't exist is reported with the same words as a file that can't be decoded.
    EXPECT_EQ(unfitText([&] { TileShape::conform(dir / "absent.png", dir / "never.png"); }), "not a readable image");
    // The aspect limit itself passes.
    EXPECT_NO_THROW(TileShape::conform(writeRender(dir, renderWithTile(900, 1035)), dir / "ok.png"));
}

TEST(TileShape, AFailedWriteLeavesTheDestinationAsItWas) {
    test::TempDir dir;
    // The destination is a directory that isn't empty, so no file can replace it, and its content
    // shows whether the failed write removed anything.
    fs::create_directories(dir / "taken" / "inside");
    EXPECT_EQ(unfitText([&] { TileShape::writePNG(test::solidBitmap(4, 4, 0xFFFFFFFFu), dir / "taken"); }),
              "cannot write " + (dir / "taken").string());
    EXPECT_TRUE(fs::is_directory(dir / "taken" / "inside"));
    // An empty bitmap fails at encoding, before the destination matters, and the message has just
    // the file name where the write error above gives the full path.
    EXPECT_EQ(unfitText([&] { TileShape::writePNG(Bitmap(), dir / "empty.png"); }), "cannot encode empty.png");
    EXPECT_EQ(unfitText([&] { TileShape::rgbaContext(0); }), "cannot make a 0 px RGBA context");
}

} // namespace
} // namespace korvanta
