/*
 * Checks how BackgroundCutout removes the ground around a tile in a render. The tests paint small
 * synthetic scenes and either send them through cut() as PNG files, by way of cutOf, or call the
 * single steps on Pixels directly. Together they show the order of the methods: clearing by ground
 * colour comes first, the segmenter takes over when no ground palette is found, and an empty
 * result without an output file means that both refused.
 */
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestImages.hpp"
#include "TestSupport.hpp"
#include "core/Generator/BackgroundCutout.hpp"
#include "core/Image/ImageDecoder.hpp"
#include "core/Image/PNGCodec.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using test::pixelOf;

constexpr std::int64_t side = 256;
// Colours are packed as red, green, blue and alpha from the highest byte down, so "& 0xFF" in the
// tests reads the alpha.
constexpr std::uint32_t tileColour = 0x203A8CFFu;

bool inTile(std::int64_t x, std::int64_t y, std::int64_t size = 160) {
    // The margin on each side: for 160 it is (256 - 160) / 2 = 48, so the tile covers 48 to 207 in
    // both directions.
    const std::int64_t m = (side - size) / 2;
    return x >= m && x < m + size && y >= m && y < m + size;
}

// A scene: the ground function everywhere, a dark blue tile of `size` in the middle.
Bitmap scene(const std::function<std::uint32_t(std::int64_t, std::int64_t)>& ground, std::int64_t size = 160) {
    return test::makeBitmap(side, side, [&](std::int64_t x, std::int64_t y) { return inTile(x, y, size) ? tileColour : ground(x, y); });
}

std::uint32_t rgb(int r, int g, int b) {
    // The clamp keeps a value outside 0 to 255 from spilling into the neighbouring channels when
    // shifted. The lowest byte makes the pixel opaque.
    return static_cast<std::uint32_t>(std::clamp(r, 0, 255)) << 24 | static_cast<std::uint32_t>(std::clamp(g, 0, 255)) << 16 |
           static_cast<std::uint32_t>(std::clamp(b, 0, 255)) << 8 | 0xFFu;
}

// Small deterministic grain of +-n.
int grain(std::int64_t x, std::int64_t y, int n) {
    std::uint32_t h = static_cast<std::uint32_t>(x * 73856093 ^ y * 19349663);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    // The remainder lies in 0 to 2n, so taking off n gives -n to n; for n = 10, 0 to 20 becomes
    // -10 to 10. The hash depends on the position alone, so each run sees the same picture.
    return static_cast<int>(h % static_cast<std::uint32_t>(2 * n + 1)) - n;
}

struct Cut {
    std::optional<BackgroundCutout::Method> method;
    Bitmap out;
};

Cut cutOf(const Bitmap& render) {
    test::TempDir dir;
    test::writeFile(dir / "render.png", PNGCodec::encode(render));
    Cut result;
    result.method = BackgroundCutout::cut(dir / "render.png", dir / "cut.png");
    // When the cut is refused there is no file, and the bitmap stays in its default state. The
    // decoding happens before the temporary folder goes out of scope.
    if (fs::exists(dir / "cut.png")) {
        result.out = ImageDecoder::decode(test::readFile(dir / "cut.png")).bitmap;
    }
    return result;
}

TEST(BackgroundCutout, CutsFlatCheckeredAndGradedGroundsByColour) {
    struct Case {
        const char* name;
        std::function<std::uint32_t(std::int64_t, std::int64_t)> ground;
    };
    const std::vector<Case> cases = {
        {"white", [](std::int64_t, std::int64_t) { return 0xFFFFFFFFu; }},
        {"checkerboard", [](std::int64_t x, std::int64_t y) { return (x / 16 + y / 16) % 2 == 0 ? 0xCCCCCCFFu : 0xFFFFFFFFu; }},
        {"gradient",
         [](std::int64_t x, std::int64_t y) {
             // Dark teal at the top to pale green at the bottom.
             (void)x;
             // Runs from 0 at the top to 149 at the bottom. At y = 128 it is 75, which gives the
             // colour 135, 165, 137.
             const int t = static_cast<int>(y * 150 / side);
             return rgb(60 + t, 90 + t, 100 + t / 2);
         }},
    };
    for (const Case& c : cases) {
        const Cut cut = cutOf(scene(c.ground));
        ASSERT_EQ(cut.method, BackgroundCutout::Method::ground) << c.name;
        EXPECT_EQ(pixelOf(cut.out, 0, 0) & 0xFF, 0u) << c.name;
        // The tile starts at 48, so 40 is ground just beside it and 60 is just inside.
        EXPECT_EQ(pixelOf(cut.out, 40, 128) & 0xFF, 0u) << c.name;
        EXPECT_EQ(pixelOf(cut.out, 128, 128), tileColour) << c.name;
        EXPECT_EQ(pixelOf(cut.out, 60, 128), tileColour) << c.name; // the tile's rim stays opaque
    }
}

TEST(BackgroundCutout, FourColouredCornersOverATexturedBackdropFallToTheSegmenter) {
    const Bitmap render = scene([](std::int64_t x, std::int64_t y) {
        const int n = grain(x, y, 10);
        if (x < side / 2 && y < side / 2) {
            return rgb(220 + n, 40 + n, 40 + n);
        }
        if (x >= side / 2 && y < side / 2) {
            return rgb(40 + n, 200 + n, 60 + n);
        }
        if (x < side / 2) {
            return rgb(50 + n, 60 + n, 220 + n);
        }
        return rgb(230 + n, 220 + n, 40 + n);
    });
    BackgroundCutout::Pixels pixels = *BackgroundCutout::Pixels::from(render);
    // The colour steps are asked directly first: no palette is found and nothing is cleared. That
    // explains why cut() then reports the subject method for the same render.
    EXPECT_FALSE(BackgroundCutout::groundPalette(pixels).has_value());
    EXPECT_FALSE(BackgroundCutout::clearGround(pixels));
    const Cut cut = cutOf(render);
    ASSERT_EQ(cut.method, BackgroundCutout::Method::subject);
    EXPECT_EQ(pixelOf(cut.out, 5, 5) & 0xFF, 0u);
    EXPECT_EQ(pixelOf(cut.out, 250, 250) & 0xFF, 0u);
    EXPECT_EQ(pixelOf(cut.out, 128, 128), tileColour);
}

TEST(BackgroundCutout, RefusesGroundSharesOutsideItsRangeAndTooSmallRenders) {
    // A tile of 40 px leaves over 80 % ground: refused by colour, and no tile for the segmenter.
    const Bitmap tiny = scene([](std::int64_t, std::int64_t) { return 0xFFFFFFFFu; }, 40);
    BackgroundCutout::Pixels small = *BackgroundCutout::Pixels::from(tiny);
    const auto before = small.bytes;
    EXPECT_FALSE(BackgroundCutout::clearGround(small));
    // A refusal must leave the pixels as they were, without a half-cleared ground.
    EXPECT_EQ(small.bytes, before);
    EXPECT_EQ(cutOf(tiny).method, std::nullopt);
    // A tile of 254 px leaves under 2 % ground.
    BackgroundCutout::Pixels huge = *BackgroundCutout::Pixels::from(scene([](std::int64_t, std::int64_t) { return 0xFFFFFFFFu; }, 254));
    EXPECT_FALSE(BackgroundCutout::clearGround(huge));

    test::TempDir dir;
    for (auto [w, h] : std::vector<std::pair<std::int64_t, std::int64_t>>{{63, 63}, {128, 120}}) {
        test::writeFile(dir / "r.png", PNGCodec::encode(test::solidBitmap(w, h, 0xFFFFFFFFu)));
        EXPECT_EQ(BackgroundCutout::cut(dir / "r.png", dir / "cut.png"), std::nullopt);
        EXPECT_FALSE(fs::exists(dir / "cut.png"));
    }
    // Bytes that are no image give an empty result and not an exception.
    test::writeFile(dir / "junk.png", "junk");
    EXPECT_EQ(BackgroundCutout::cut(dir / "junk.png", dir / "cut.png"), std::nullopt);
}

TEST(BackgroundCutout, ASpeckOutsideTheTileIsCleared) {
    const Bitmap render = scene([](std::int64_t x, std::int64_t y) {
        // A red square of 6 by 6 pixels, well apart from the tile. It does not have the ground's
        // colour, so clearing by colour alone would leave it standing.
        return x >= 10 && x < 16 && y >= 120 && y < 126 ? 0xE02020FFu : 0xFFFFFFFFu;
    });
    const Cut cut = cutOf(render);
    ASSERT_EQ(cut.method, BackgroundCutout::Method::ground);
    EXPECT_EQ(pixelOf(cut.out, 12, 122) & 0xFF, 0u);
    std::vector<bool> flags(9, true);
    flags[0] = flags[1] = false; // a piece of two
    flags[8] = false;            // a piece of one
    // In a grid three wide the set flags 2 to 7 hang together as one piece, so the call must leave
    // them all set.
    BackgroundCutout::keepLargestPiece(flags, 3);
    EXPECT_EQ(flags, (std::vector<bool>{false, false, true, true, true, true, true, true, true}));
}

TEST(BackgroundCutout, FadesRingPixelsByTheirDistanceFromTheGround) {
    BackgroundCutout::Pixels pixels{2, std::vector<std::uint8_t>(16, 0)};
    const BackgroundCutout::Colour white{255, 255, 255};
    auto set = [&](std::int64_t i, std::uint8_t v) {
        pixels.bytes[i * 4] = pixels.bytes[i * 4 + 1] = pixels.bytes[i * 4 + 2] = v;
        pixels.bytes[i * 4 + 3] = 255;
    };
    set(0, 100);
    // Full coverage means that no ground is mixed in, so colour and alpha stay.
    pixels.fade(0, 1.0, white);
    EXPECT_EQ(pixels.bytes[0], 100);
    EXPECT_EQ(pixels.bytes[3], 255);
    set(1, 200);
    pixels.fade(1, 0.5, white);
    // Half of the white ground, 127.5, is taken out and the rest scaled back up to 145. The alpha
    // becomes 0.5 * 255 = 127.5, rounded to 128.
    EXPECT_EQ(pixels.bytes[4], 145); // (200 - 127.5) / 0.5
    EXPECT_EQ(pixels.bytes[7], 128);
    set(2, 254);
    pixels.fade(2, 0.004, white);
    // Coverage this small is dropped to fully clear; plain rounding of 0.004 * 255 would have left
    // an alpha of 1.
    EXPECT_EQ(pixels.bytes[11], 0);
    const BackgroundCutout::Ground segment{{0, 0, 0}, {100, 0, 0}};
    // The ground is a line between two colours. The point 50, 40, 0 falls on its middle, while -30
    // lies before the start and is held at the first end.
    EXPECT_EQ(segment.nearest({50, 40, 0}), (BackgroundCutout::Colour{50, 0, 0}));
    EXPECT_EQ(segment.nearest({-30, 0, 0}), (BackgroundCutout::Colour{0, 0, 0}));
}

TEST(BackgroundCutout, LooksLikeATileByItsOpaqueBox) {
    struct Case {
        std::int64_t w, h;
        bool tile;
    };
    // The pairs sit close to the limits. 200 by 236 has a side ratio of about 0.847 and fails, 200
    // by 170 has 0.85 and passes. 190 by 190 is square but too small on the canvas of 500, even
    // though its area is larger than that of 200 by 170.
    for (const Case& c : std::vector<Case>{{200, 236, false}, {200, 170, true}, {190, 190, false}, {300, 300, true}}) {
        const std::int64_t s = 500;
        const Bitmap b = test::makeBitmap(s, s, [&](std::int64_t x, std::int64_t y) -> std::uint32_t {
            return x >= 100 && x < 100 + c.w && y >= 100 && y < 100 + c.h ? 0x000000FFu : 0u;
        });
        EXPECT_EQ(BackgroundCutout::looksLikeATile(*BackgroundCutout::Pixels::from(b)), c.tile) << c.w << "x" << c.h;
    }
}

} // namespace
} // namespace korvanta
