/*
 * Checks how Resampler scales bitmaps and draws them into others, and how Bitmap converts and
 * crops. Sources are generated from coordinates so that the right output can be worked out by
 * hand: flat colours, checkerboards and hard edges. Resizing is tried with the high-quality filter
 * and with nearest-pixel picking; drawing goes into premultiplied targets, where coverage at
 * fractional edges and clipping can be read back pixel by pixel.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "TestImages.hpp"
#include "core/Image/Resampler.hpp"

namespace korvanta {
namespace {

using test::makeBitmap;
using test::pixelOf;
using test::solidBitmap;

TEST(Resampler, KernelIsTheThreeLobeWindowedSinc) {
    EXPECT_DOUBLE_EQ(Resampler::kernel(0), 1.0);
    // Away from zero, whole numbers are zeros of the sinc, and from 3 outwards the window cuts
    // everything off. The sine of a rounded multiple of pi is not exactly 0, hence the tolerance.
    for (double x : {1.0, 2.0, -1.0, -2.0, 3.0, 3.5, -7.0}) {
        EXPECT_NEAR(Resampler::kernel(x), 0.0, 1e-12) << x;
    }
    // sinc(0.5) * sinc(0.5 / 3) = 0.63662 * 0.95493 = 0.60793.
    EXPECT_NEAR(Resampler::kernel(0.5), 0.6079271, 1e-6);
    EXPECT_DOUBLE_EQ(Resampler::kernel(1.3), Resampler::kernel(-1.3));
}

TEST(Resampler, SameSizeIsAnExactCopy) {
    const Bitmap picture = makeBitmap(13, 11, [](std::int64_t x, std::int64_t y) -> std::uint32_t {
        return (static_cast<std::uint32_t>((x * 37 + y * 11) % 256) << 24) |
               (static_cast<std::uint32_t>((x * y * 7) % 256) << 16) | 0x5500u | ((x + y) % 3 == 0 ? 0xFFu : 0x80u);
    });
    for (auto quality : {Resampler::Quality::high, Resampler::Quality::none}) {
        // Exact equality rules out a detour through 8-bit premultiplied colour: at alpha 128 the
        // blue value 85 would become 43 and come back as 86.
        EXPECT_EQ(Resampler::resized(picture, 13, 11, quality), picture);
        const Bitmap premultiplied = picture.premultiplied();
        EXPECT_EQ(Resampler::resized(premultiplied, 13, 11, quality), premultiplied);
    }
}

TEST(Resampler, FlatColourStaysFlatAtEveryScale) {
    struct Case {
        std::int64_t from;
        std::int64_t to;
    };
    // Covers shrinking, enlarging, a near-equal size and single pixels. The source height is from
    // / 2 + 1 while the output is square, so the two axes usually scale by different factors.
    const std::vector<Case> cases = {{1536, 1254}, {1024, 1254}, {64, 7}, {7, 64}, {1, 9}, {9, 1}, {100, 99}};
    for (std::uint32_t colour : {0x3366CCFFu, 0xFF000080u, 0x00000000u}) {
        for (const Case& c : cases) {
            const Bitmap out = Resampler::resized(solidBitmap(c.from, c.from / 2 + 1, colour), c.to, c.to);
            ASSERT_EQ(out.width(), c.to);
            // Only some rows are read for large outputs, every 179th at 1254. The lower bound of 1
            // matters: for small sizes to / 7 is 0 and the loop would never advance.
            for (std::int64_t y = 0; y < c.to; y += std::max<std::int64_t>(1, c.to / 7)) {
                for (std::int64_t x = 0; x < c.to; ++x) {
                    // The weights for an output pixel must add up to one; any drift would shift
                    // the colour or the alpha from the source value.
                    ASSERT_EQ(pixelOf(out, x, y), colour) << c.from << "->" << c.to << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(Resampler, ShrinkingAveragesEverySourcePixel) {
    // A one-pixel checkerboard of black and white shrunk to a quarter is an even grey throughout.
    const Bitmap checker = makeBitmap(64, 64, [](std::int64_t x, std::int64_t y) -> std::uint32_t {
        return (x + y) % 2 == 0 ? 0xFFFFFFFFu : 0x000000FFu;
    });
    const Bitmap out = Resampler::resized(checker, 16, 16);
    for (std::int64_t y = 0; y < 16; ++y) {
        for (std::int64_t x = 0; x < 16; ++x) {
            const std::uint8_t* p = out.pixel(x, y);
            // The edge pixels read the clamped border, which leans a little to its own colour.
            const bool edge = x == 0 || y == 0 || x == 15 || y == 15;
            // Equal shares of 0 and 255 average 127.5. Picking single source pixels instead would
            // give pure black or white.
            EXPECT_NEAR(p[0], 128, edge ? 4 : 1) << x << "," << y;
            EXPECT_EQ(p[3], 255);
        }
    }
}

TEST(Resampler, WorksOnPremultipliedColourSoClearPixelsLendNoColour) {
    // Opaque red beside fully clear green: straight-colour resampling would bleed green into the
    // red edge; premultiplied resampling keeps every visible pixel pure red.
    const Bitmap picture = makeBitmap(40, 8, [](std::int64_t x, std::int64_t) -> std::uint32_t {
        return x < 20 ? 0xFF0000FFu : 0x00FF0000u;
    });
    // Both widths put the colour boundary in the middle of an output pixel, 20 * 13 / 40 = 6.5 and
    // 20 * 57 / 40 = 28.5, so a partly clear pixel has to appear.
    for (std::int64_t side : {13, 57}) {
        const Bitmap out = Resampler::resized(picture, side, 8);
        ASSERT_EQ(out.alpha(), Bitmap::Alpha::straight);
        bool sawPartial = false;
        for (std::int64_t x = 0; x < side; ++x) {
            const std::uint8_t* p = out.pixel(x, 4);
            // A fully clear pixel shows no colour, so its channels are not judged.
            if (p[3] == 0) {
                continue;
            }
            sawPartial = sawPartial || p[3] < 255;
            // Dividing by a small alpha magnifies rounding, so red may fall slightly short of 255
            // and green may rise slightly above 0.
            EXPECT_GE(p[0], 250) << x;
            EXPECT_LE(p[1], 3) << x;
        }
        EXPECT_TRUE(sawPartial) << side;
    }
}

TEST(Resampler, DrawsIntoARectangleWithAntialiasedEdgesAndLeavesTheRestAlone) {
    Bitmap target = solidBitmap(20, 20, 0x0000FFFFu).premultiplied();
    const Bitmap white = solidBitmap(4, 4, 0xFFFFFFFFu);
    // Left edge at 5.5, right edge at 12.5; top edge at 3, bottom at 9.
    Resampler::draw(white, target, 5.5, 3, 7, 6);
    struct Probe {
        std::int64_t x, y;
        std::uint32_t colour;
    };
    // At half coverage red and green become 255 / 2 = 127.5 while blue stays at 255 from both
    // sides. The result is opaque everywhere, so the premultiplied target reads the same as
    // straight colour.
    const std::vector<Probe> probes = {
        {4, 5, 0x0000FFFFu},  // left of the rectangle
        {5, 5, 0x8080FFFFu},  // half covered: white half over blue
        {6, 5, 0xFFFFFFFFu},  // inside
        {12, 5, 0x8080FFFFu}, // half covered
        {13, 5, 0x0000FFFFu}, // right of it
        {8, 2, 0x0000FFFFu},  // above
        {8, 3, 0xFFFFFFFFu},  // first row inside
        {8, 8, 0xFFFFFFFFu},  // last row inside
        {8, 9, 0x0000FFFFu},  // below
    };
    for (const Probe& p : probes) {
        const std::uint32_t got = pixelOf(target, p.x, p.y);
        for (int shift : {24, 16, 8, 0}) {
            EXPECT_NEAR(static_cast<int>(got >> shift & 0xFF), static_cast<int>(p.colour >> shift & 0xFF), 1)
                << p.x << "," << p.y;
        }
    }
}

TEST(Resampler, DrawingPartlyOutsideTheTargetIsClipped) {
    Bitmap target(10, 10, Bitmap::Alpha::premultiplied);
    // The rectangle spans -20 to 5 on both axes, so only pixels 0 to 4 receive colour.
    Resampler::draw(solidBitmap(5, 5, 0xFF0000FFu), target, -20, -20, 25, 25);
    EXPECT_EQ(pixelOf(target, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(pixelOf(target, 4, 4), 0xFF0000FFu);
    EXPECT_EQ(pixelOf(target, 5, 5), 0u);
    // Rectangles that are empty, not finite or wholly outside draw nothing.
    Bitmap untouched(10, 10, Bitmap::Alpha::premultiplied);
    // Each entry is x, y, width, height. The fourth ends at -5, short of the target, and the third
    // starts beyond its right edge.
    for (auto [x, y, w, h] : std::vector<std::array<double, 4>>{
             {0, 0, 0, 5}, {0, 0, 5, -1}, {20, 0, 5, 5}, {-9, -9, 4, 4}, {NAN, 0, 5, 5}, {0, 0, INFINITY, 5}}) {
        Resampler::draw(solidBitmap(5, 5, 0xFF0000FFu), untouched, x, y, w, h);
    }
    EXPECT_EQ(untouched, Bitmap(10, 10, Bitmap::Alpha::premultiplied));
}

TEST(Resampler, NearestQualityPicksTheSourcePixelUnderEachCentre) {
    const Bitmap picture = makeBitmap(2, 1, [](std::int64_t x, std::int64_t) -> std::uint32_t {
        return x == 0 ? 0xFF0000FFu : 0x0000FFFFu;
    });
    const Bitmap out = Resampler::resized(picture, 6, 3, Resampler::Quality::none);
    for (std::int64_t x = 0; x < 6; ++x) {
        // Centres map back by (x + 0.5) * 2 / 6: x = 2 gives 0.83, still the first source pixel,
        // and x = 3 gives 1.17, the second.
        EXPECT_EQ(pixelOf(out, x, 1), x < 3 ? 0xFF0000FFu : 0x0000FFFFu) << x;
    }
}

TEST(Bitmap, ConvertsBetweenStraightAndPremultipliedAndCrops) {
    const Bitmap straight = makeBitmap(3, 1, [](std::int64_t x, std::int64_t) -> std::uint32_t {
        return std::vector<std::uint32_t>{0xFF804080u, 0x12345600u, 0xC8C8C8FFu}[static_cast<std::size_t>(x)];
    });
    const Bitmap premultiplied = straight.premultiplied();
    EXPECT_EQ(premultiplied.alpha(), Bitmap::Alpha::premultiplied);
    // Channels are scaled by 128 / 255 and rounded: 255 to 128, 128 to 64, 64 to 32. With alpha 0
    // the colour is wiped, so no later conversion can bring 0x123456 back.
    EXPECT_EQ(pixelOf(premultiplied, 0, 0), 0x80402080u);
    EXPECT_EQ(pixelOf(premultiplied, 1, 0), 0x00000000u);
    EXPECT_EQ(pixelOf(premultiplied, 2, 0), 0xC8C8C8FFu);
    EXPECT_EQ(pixelOf(premultiplied.straight(), 0, 0), 0xFF804080u);

    const Bitmap big = makeBitmap(6, 5, [](std::int64_t x, std::int64_t y) -> std::uint32_t {
        // Red holds x * 16 + y, which differs for every pixel since y stays below 16, so a crop
        // taken from the wrong place shows.
        return static_cast<std::uint32_t>(x * 16 + y) << 24 | 0xFFu;
    });
    const Bitmap part = big.cropped(2, 1, 3, 3);
    ASSERT_EQ(part.width(), 3);
    ASSERT_EQ(part.height(), 3);
    EXPECT_EQ(pixelOf(part, 0, 0), pixelOf(big, 2, 1));
    EXPECT_EQ(pixelOf(part, 2, 2), pixelOf(big, 4, 3));
    // A crop reaching past the edge is cut to what exists, 6 - 4 = 2 columns; one that starts
    // beyond the last column is empty.
    EXPECT_EQ(big.cropped(4, 3, 10, 10).width(), 2);
    EXPECT_TRUE(big.cropped(7, 0, 3, 3).empty());
}

} // namespace
} // namespace korvanta
