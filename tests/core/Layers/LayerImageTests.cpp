/*
 * Exercises building, cropping, resizing, compositing and masking of images whose pixels are four
 * floats with straight alpha. Expected values are worked out by hand or reached by a second route,
 * such as the same resize with another worker count. Alpha decides what survives: resizing and
 * compositing weigh colour by alpha, so a fully transparent pixel loses its colour there, while
 * cropping and tile masking keep it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Generator/TileShape.hpp"
#include "core/Layers/LayerImage.hpp"
#include "core/Layers/ParallelFor.hpp"

using namespace korvanta;

namespace {

// Gives a fixed text when the call throws nothing, so a missing failure shows as a mismatch.
// Exceptions of other types pass through and fail the test.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const LayerImage::Failure& failure) {
        return failure.description();
    }
    return "(no failure)";
}

// A picture with a different colour in every pixel and a soft disc of alpha.
LayerImage pattern(int width, int height) {
    LayerImage image(width, height, LayerImage::Pixel{0, 0, 0, 0});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float dx = (x - width / 2.0f) / (width / 2.0f);
            float dy = (y - height / 2.0f) / (height / 2.0f);
            // Alpha is 1 up to a third of the way from the centre to the edge, then falls evenly
            // to 0 at the edge; halfway it is 1.5 − 0.75 = 0.75. The corners are fully transparent
            // but still coloured, which the resizing and compositing tests rely on.
            float alpha = std::clamp(1.5f - 1.5f * std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            image.set(x, y, {static_cast<float>(x) / width, static_cast<float>(y) / height, 0.5f, alpha});
        }
    }
    return image;
}

} // namespace

TEST(LayerImageTest, ConstructionChecksTheSize) {
    // A 2 × 2 image needs 2 × 2 × 4 = 16 values.
    EXPECT_EQ(failureOf([] { LayerImage(2, 2, Plane(15)); }), "a 2x2 image cannot hold 15 values");
    // A side of 0 or less is refused even where the number of values would fit. With a negative
    // side the message gives the count as 0.
    EXPECT_EQ(failureOf([] { LayerImage(0, 2, Plane()); }), "a 0x2 image cannot hold 0 values");
    EXPECT_EQ(failureOf([] { LayerImage(3, -1, LayerImage::Pixel{}); }), "a 3x-1 image cannot hold 0 values");
    LayerImage image(3, 2, LayerImage::Pixel{0.1f, 0.2f, 0.3f, 0.4f});
    EXPECT_EQ(image.pixels().size(), 24u);
    EXPECT_EQ(image.at(2, 1), (LayerImage::Pixel{0.1f, 0.2f, 0.3f, 0.4f}));
    image.set(1, 1, {1, 0, 0, 1});
    EXPECT_EQ(image.pixels()[(1 + 1 * 3) * 4], 1.0f);
    EXPECT_FALSE(image.isSquare());
    EXPECT_TRUE(LayerImage(4, LayerImage::Pixel{}).isSquare());
}

TEST(LayerImageTest, PremultiplyingAndUnpremultiplying) {
    struct Case {
        LayerImage::Pixel premultiplied;
        LayerImage::Pixel straight;
    };
    // In order: a plain division by alpha; an alpha so small that the colour becomes 0 while the
    // alpha stays; an alpha above 1, where the colour is divided by 1.2 before the alpha is
    // clamped; colours clamped after the division, as 0.9 / 0.4 = 2.25 becomes 1; and a negative
    // alpha, which clears the whole pixel.
    const Case cases[] = {
        {{0.25f, 0.5f, 0.0f, 0.5f}, {0.5f, 1.0f, 0.0f, 0.5f}},
        {{0.3f, 0.3f, 0.3f, 0.00005f}, {0.0f, 0.0f, 0.0f, 0.00005f}},
        {{0.6f, 0.6f, 0.6f, 1.2f}, {0.5f, 0.5f, 0.5f, 1.0f}},
        {{0.9f, -0.1f, 0.2f, 0.4f}, {1.0f, 0.0f, 0.5f, 0.4f}},
        {{0.2f, 0.2f, 0.2f, -0.5f}, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        LayerImage image = LayerImage::fromPremultiplied(1, 1, {c.premultiplied.begin(), c.premultiplied.end()});
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(image.at(0, 0)[static_cast<std::size_t>(k)], c.straight[static_cast<std::size_t>(k)], 1e-6f);
        }
    }
    LayerImage straight(1, 1, LayerImage::Pixel{0.5f, 0.25f, 1.0f, 0.5f});
    // These products are exact in binary floating point, so plain equality works.
    EXPECT_EQ(straight.premultiplied(), (Plane{0.25f, 0.125f, 0.5f, 0.5f}));
}

TEST(LayerImageTest, CroppingClampsAndNamesBoxesThatMiss) {
    LayerImage image = pattern(1024, 1024);
    // The parts below 0 are cut off, so the result is 100 × 100 and its pixel (0, 0) is the
    // image's own corner.
    LayerImage corner = image.cropped(LayerBox{-50, -50, 100, 100});
    EXPECT_EQ(corner.width(), 100);
    EXPECT_EQ(corner.height(), 100);
    EXPECT_EQ(corner.at(99, 99), image.at(99, 99));
    EXPECT_EQ(corner.at(0, 0), image.at(0, 0));

    LayerImage middle = image.cropped(LayerBox{10, 20, 13, 25});
    EXPECT_EQ(middle.width(), 3);
    EXPECT_EQ(middle.height(), 5);
    EXPECT_EQ(middle.at(2, 4), image.at(12, 24));

    LayerImage edge = image.cropped(LayerBox{1000, 1000, 3000, 3000});
    EXPECT_EQ(edge.width(), 24);
    EXPECT_EQ(edge.at(23, 23), image.at(1023, 1023));

    struct Miss {
        LayerBox box;
        const char* message;
    };
    // The right and bottom sides are exclusive, so a box ending at x = 0 only touches the image
    // and counts as a miss. Empty and reversed boxes give the same message even when they lie
    // inside.
    const Miss misses[] = {
        {{2000, 0, 2100, 10}, "the box [2000, 0, 2100, 10] misses the 1024x1024 image"},
        {{-20, -20, 0, 10}, "the box [-20, -20, 0, 10] misses the 1024x1024 image"},
        {{5, 5, 5, 9}, "the box [5, 5, 5, 9] misses the 1024x1024 image"},
        {{9, 9, 3, 3}, "the box [9, 9, 3, 3] misses the 1024x1024 image"},
    };
    for (const Miss& miss : misses) {
        EXPECT_EQ(failureOf([&] { image.cropped(miss.box); }), miss.message);
    }
}

TEST(LayerImageTest, AlphaBounds) {
    LayerImage clear(20, 20, LayerImage::Pixel{1, 1, 1, 0});
    EXPECT_FALSE(clear.alphaBounds(0.5f).has_value());
    LayerImage one = clear;
    one.set(5, 7, {1, 0, 0, 0.6f});
    // The box ends one past the last pixel found, so a single pixel gives a box of size 1.
    EXPECT_EQ(one.alphaBounds(0.5f), (LayerBox{5, 7, 6, 8}));
    // Alpha must be greater than the threshold; an equal one does not count.
    EXPECT_FALSE(one.alphaBounds(0.6f).has_value());
    one.set(12, 2, {1, 0, 0, 1});
    one.set(0, 19, {1, 0, 0, 0.51f});
    // The three pixels (5, 7), (12, 2) and (0, 19) span columns 0 to 12 and rows 2 to 19.
    EXPECT_EQ(one.alphaBounds(0.5f), (LayerBox{0, 2, 13, 20}));
}

TEST(LayerImageTest, ResizingKeepsSizeColourAndTransparency) {
    LayerImage image = pattern(64, 48);
    // Exact equality holds only if nothing is resampled: weighing by alpha would clear the colour
    // of the transparent corners.
    EXPECT_EQ(image.resized(64, 48), image);

    LayerImage clear(50, 50, LayerImage::Pixel{0.7f, 0.2f, 0.9f, 0});
    LayerImage small = clear.resized(17, 23);
    EXPECT_EQ(small.width(), 17);
    EXPECT_EQ(small.height(), 23);
    for (float v : small.pixels()) {
        EXPECT_EQ(v, 0.0f);
    }

    // A flat colour stays that colour at any size.
    LayerImage flat(40, 40, LayerImage::Pixel{0.8f, 0.3f, 0.1f, 1});
    // Sizes just below and above 40 and far from it cover shrinking and enlarging. The edge pixels
    // are checked too, so the filter weights must add up to 1 even where the filter reaches past
    // the image.
    for (int side : {7, 39, 41, 123}) {
        LayerImage scaled = flat.resized(side);
        for (std::size_t i = 0; i < scaled.pixels().size(); i += 4) {
            ASSERT_NEAR(scaled.pixels()[i], 0.8f, 1e-5f);
            ASSERT_NEAR(scaled.pixels()[i + 1], 0.3f, 1e-5f);
            ASSERT_NEAR(scaled.pixels()[i + 3], 1.0f, 1e-5f);
        }
    }

    // Transparent green beside opaque red: no green bleeds into the resampled edge.
    LayerImage half(64, 64, LayerImage::Pixel{0, 1, 0, 0});
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 32; ++x) {
            half.set(x, y, {1, 0, 0, 1});
        }
    }
    for (int side : {24, 100}) {
        LayerImage scaled = half.resized(side);
        for (std::size_t i = 0; i < scaled.pixels().size(); i += 4) {
            // Nearly clear pixels are skipped, since their colour comes from dividing by a tiny
            // alpha and says little.
            if (scaled.pixels()[i + 3] > 0.01f) {
                ASSERT_LT(scaled.pixels()[i + 1], 0.001f);
                ASSERT_GT(scaled.pixels()[i], 0.999f);
            }
        }
    }
}

TEST(LayerImageTest, ResizingDoesNotDependOnTheThreadCount) {
    LayerImage image = pattern(301, 207);
    // Splitting the work must not change a single bit, so the results are compared exactly. The
    // worker setting belongs to no image, so it is set to 0 before the check and not left at 8 for
    // later tests.
    ParallelFor::setWorkers(1);
    LayerImage one = image.resized(1024, 999);
    ParallelFor::setWorkers(8);
    LayerImage eight = image.resized(1024, 999);
    ParallelFor::setWorkers(0);
    EXPECT_TRUE(one == eight);
}

TEST(LayerImageTest, CompositingOver) {
    LayerImage bottom = pattern(16, 16);
    LayerImage opaque(16, 16, LayerImage::Pixel{0.2f, 0.4f, 0.6f, 1});
    EXPECT_EQ(opaque.over(bottom), opaque);

    LayerImage clear(16, 16, LayerImage::Pixel{0.9f, 0.9f, 0.9f, 0});
    // Even under a clear image the bottom goes through premultiplied form, which drops the colour
    // of its transparent pixels. The expected picture takes the same round trip; comparing with
    // the bottom itself would fail at the corners.
    EXPECT_EQ(clear.over(bottom), LayerImage::fromPremultiplied(16, 16, bottom.premultiplied()));

    LayerImage half(1, 1, LayerImage::Pixel{1, 0, 0, 0.5f});
    LayerImage under(1, 1, LayerImage::Pixel{0, 0, 1, 1});
    // Red at half alpha over opaque blue leaves 1 × (1 − 0.5) = 0.5 of the blue.
    LayerImage mixed = half.over(under);
    EXPECT_NEAR(mixed.at(0, 0)[0], 0.5f, 1e-6f);
    EXPECT_NEAR(mixed.at(0, 0)[2], 0.5f, 1e-6f);
    EXPECT_NEAR(mixed.at(0, 0)[3], 1.0f, 1e-6f);

    LayerImage quarter(1, 1, LayerImage::Pixel{0, 1, 0, 0.5f});
    LayerImage both = quarter.over(half);
    // The alpha is 0.5 + 0.5 × (1 − 0.5) = 0.75. Red adds 0.5 × 0.5 = 0.25 and green 0.5 to the
    // premultiplied sum, and both are divided by 0.75 to get straight colour back.
    EXPECT_NEAR(both.at(0, 0)[3], 0.75f, 1e-6f);
    EXPECT_NEAR(both.at(0, 0)[0], 0.25f / 0.75f, 1e-6f);
    EXPECT_NEAR(both.at(0, 0)[1], 0.5f / 0.75f, 1e-6f);

    EXPECT_EQ(failureOf([&] { opaque.over(LayerImage(15, 16, LayerImage::Pixel{})); }),
              "cannot lay a 16x16 image over a 15x16 one");
}

TEST(LayerImageTest, Checkerboard) {
    const float light = 235.0f / 255.0f;
    const float dark = 200.0f / 255.0f;
    LayerImage board = LayerImage::checkerboard(20, 17, 8);
    struct Case {
        int x, y;
        float grey;
    };
    // A square is light when its column and row numbers add up to an even number: (19, 9) is in
    // column 2, row 1, so it is dark. Neither side of the board is a multiple of 8, so squares at
    // the far edges are cut.
    for (Case c : {Case{0, 0, light}, Case{8, 8, light}, Case{8, 0, dark}, Case{0, 8, dark}, Case{7, 7, light},
                   Case{16, 16, light}, Case{19, 9, dark}}) {
        EXPECT_EQ(board.at(c.x, c.y), (LayerImage::Pixel{c.grey, c.grey, c.grey, 1})) << c.x << "," << c.y;
    }
    LayerImage clear(20, 17, LayerImage::Pixel{1, 0, 0, 0});
    // The red under zero alpha must not tint the board.
    EXPECT_EQ(clear.onCheckerboard(8), board);
    EXPECT_EQ(failureOf([] { LayerImage::checkerboard(4, 4, 0); }), "a checkerboard square is at least 1 pixel, not 0");
}

TEST(LayerImageTest, AlphaMaskAndDilation) {
    LayerImage image(3, 1, LayerImage::Pixel{0, 0, 0, 0.5f});
    image.set(1, 0, {0, 0, 0, 0.5001f});
    // An alpha of exactly 0.5 stays outside the mask.
    EXPECT_EQ(image.mask(), (LayerImage::Mask{0, 1, 0}));

    struct Case {
        int x, y, radius;
        LayerBox marked; // the marked square, or an empty box for the unchanged single pixel
    };
    // Dilation marks a full square, corners included, cut at the mask's edge: radius 2 around (5,
    // 5) covers 3 to 7 both ways, and around (0, 0) covers 0 to 2. A negative radius acts like 0,
    // and a radius larger than the mask fills it.
    const Case cases[] = {
        {5, 5, 2, {3, 3, 8, 8}},  {0, 0, 2, {0, 0, 3, 3}},  {9, 9, 3, {6, 6, 10, 10}},
        {5, 5, 0, {5, 5, 6, 6}},  {5, 5, -3, {5, 5, 6, 6}}, {2, 7, 20, {0, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        LayerImage::Mask mask(100, 0);
        mask[static_cast<std::size_t>(c.y * 10 + c.x)] = 1;
        LayerImage::Mask result = LayerImage::dilated(mask, 10, 10, c.radius);
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                bool inside = x >= c.marked.x0 && x < c.marked.x1 && y >= c.marked.y0 && y < c.marked.y1;
                ASSERT_EQ(result[static_cast<std::size_t>(y * 10 + x)] != 0, inside)
                    << "radius " << c.radius << " at " << x << "," << y;
            }
        }
    }
    LayerImage::Mask empty(35, 0);
    EXPECT_EQ(LayerImage::dilated(empty, 7, 5, 4), empty);
    EXPECT_EQ(failureOf([&] { LayerImage::dilated(empty, 6, 5, 1); }), "a mask of 35 values is not 6x5");
}

TEST(LayerImageTest, MaskingToTheTileMultipliesAlphaByTheSilhouette) {
    struct Case {
        int side;
        LayerImage::Pixel fill;
    };
    // An even and an odd side are tried. The second fill has an alpha of 0.5, which shows that the
    // silhouette multiplies the alpha and does not replace it.
    for (const Case& c : {Case{64, {0.2f, 0.6f, 0.9f, 1.0f}}, Case{101, {1.0f, 0.0f, 0.5f, 0.5f}}}) {
        LayerImage image(c.side, c.fill);
        LayerImage masked = image.maskedToTile();
        const std::vector<std::uint8_t> plane = TileShape::maskPlane(c.side, c.side);
        ASSERT_EQ(masked.width(), c.side);
        ASSERT_EQ(masked.height(), c.side);
        for (int y = 0; y < c.side; ++y) {
            for (int x = 0; x < c.side; ++x) {
                LayerImage::Pixel p = masked.at(x, y);
                float expected = c.fill[3] * static_cast<float>(plane[static_cast<std::size_t>(y * c.side + x)]) / 255.0f;
                ASSERT_FLOAT_EQ(p[3], expected) << c.side << " at " << x << "," << y;
                // The colour stays exact even where the alpha drops to 0, so masking does not pass
                // through premultiplied form.
                ASSERT_EQ(p[0], c.fill[0]);
                ASSERT_EQ(p[1], c.fill[1]);
                ASSERT_EQ(p[2], c.fill[2]);
            }
        }
        // The silhouette fills the whole side: the middle keeps its alpha, the rounded corners lose it.
        EXPECT_FLOAT_EQ(masked.at(c.side / 2, c.side / 2)[3], c.fill[3]);
        EXPECT_FLOAT_EQ(masked.at(0, 0)[3], 0.0f);
        EXPECT_FLOAT_EQ(masked.at(c.side - 1, c.side - 1)[3], 0.0f);
        // The middle of the top row lies on the silhouette's edge and may be only partly covered,
        // so the expected alpha comes from the plane and must merely be above 0.
        EXPECT_FLOAT_EQ(masked.at(c.side / 2, 0)[3], c.fill[3] * plane[static_cast<std::size_t>(c.side / 2)] / 255.0f);
        EXPECT_GT(masked.at(c.side / 2, 0)[3], 0.0f);
        // The receiver stays as it was.
        EXPECT_EQ(image, LayerImage(c.side, c.fill));
    }
    EXPECT_EQ(failureOf([] { LayerImage(8, 6, LayerImage::Pixel{}).maskedToTile(); }),
              "cannot mask a 8x6 image to the tile: it is not square");
}
