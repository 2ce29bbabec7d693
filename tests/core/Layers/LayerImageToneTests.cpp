/*
 * Checks background removal, colour conversion, tile cutting and colour changes on small synthetic
 * pictures. Key removal is tried on a disc whose rim blends into the key, where a wrong alpha
 * would leave a coloured fringe. solidInside() supplies the pixel indices that medianColour()
 * reads, and the median is expressed in Oklab with the toe applied to its lightness. Recolouring
 * and cast removal return an empty optional when they have nothing to work with, while cutting a
 * tile from a clear image throws.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "core/Layers/LayerImage.hpp"

using namespace korvanta;

namespace {

// An opaque key-coloured square with a disc of another colour in the middle whose edge blends
// into the key over a few pixels, as an image model draws it.
LayerImage discOnKey(int side, Float3 key, Float3 disc, float radius) {
    // Measures from pixel centres, hence the added 0.5. The cover is 0.5 at the radius and runs
    // from 1 to 0 between 1.5 pixels inside and 1.5 outside it, and each rim pixel mixes disc and
    // key by that share.
    LayerImage image(side, LayerImage::Pixel{key.x, key.y, key.z, 1});
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            float d = std::hypot(x + 0.5f - side / 2.0f, y + 0.5f - side / 2.0f);
            float cover = std::clamp((radius - d) / 3.0f + 0.5f, 0.0f, 1.0f);
            Float3 c = disc * cover + key * (1.0f - cover);
            image.set(x, y, {c.x, c.y, c.z, 1});
        }
    }
    return image;
}

float at(const LayerImage& image, int x, int y, int channel) { return image.at(x, y)[static_cast<std::size_t>(channel)]; }

} // namespace

TEST(LayerImageToneTest, MagentaKeyRemovalOnASoftDisc) {
    struct Case {
        const char* name;
        Float3 key;
    };
    // The second key differs from the guess {1, 0, 1} passed below, so the colour has to be
    // measured from the picture.
    for (const Case& c : {Case{"pure magenta", {1, 0, 1}}, Case{"off magenta", {0.95f, 0.05f, 0.9f}}}) {
        SCOPED_TRACE(c.name);
        LayerImage render = discOnKey(1024, c.key, {0.9f, 0.1f, 0.05f}, 300);
        Float3 measured = render.keyColour({1, 0, 1});
        // The measured key is the mean near the guess: the key itself and a few rim pixels.
        EXPECT_NEAR(measured.x, c.key.x, 2e-3f);
        EXPECT_NEAR(measured.y, c.key.y, 2e-3f);
        EXPECT_NEAR(measured.z, c.key.z, 2e-3f);

        LayerImage layer = render.unkeyedMagenta();
        ASSERT_EQ(layer.width(), 1024);
        // (512, 150) is 362 pixels from the centre, well outside the radius of 300, so it is pure
        // key like the corners.
        for (auto [x, y] : {std::pair{0, 0}, std::pair{1023, 0}, std::pair{100, 900}, std::pair{512, 150}}) {
            EXPECT_EQ(at(layer, x, y, 3), 0.0f) << x << "," << y;
        }
        // Exact equality: inside the disc, key removal must leave the colour untouched.
        EXPECT_EQ(layer.at(512, 512), (LayerImage::Pixel{0.9f, 0.1f, 0.05f, 1}));
        // The rim between key and disc keeps the disc's red with a partial alpha.
        int partial = 0;
        // The rim crosses row 512 near x = 512 + 300 = 812, so these 20 columns cover the whole
        // blend.
        for (int x = 512 + 290; x < 512 + 310; ++x) {
            float alpha = at(layer, x, 512, 3);
            if (alpha > 0.02f && alpha < 0.98f) {
                ++partial;
                EXPECT_GT(at(layer, x, 512, 0), 0.7f) << x;
                EXPECT_LT(at(layer, x, 512, 1), 0.3f) << x;
                // Halfway through the blend with pure magenta the input's blue is about 0.53, so a
                // value below 0.3 shows that the key's share was taken out of the colour, not just
                // out of the alpha.
                EXPECT_LT(at(layer, x, 512, 2), 0.3f) << x;
            }
        }
        // Without this count the loop above would pass even if the rim had been cut hard and
        // nothing in it was checked.
        EXPECT_GT(partial, 0);
    }
}

TEST(LayerImageToneTest, KeyColourFallsBackToTheGuess) {
    LayerImage green(40, LayerImage::Pixel{0.1f, 0.8f, 0.1f, 1});
    // No pixel is near magenta, so there is nothing to average and the guess comes back unchanged.
    EXPECT_EQ(green.keyColour({1, 0, 1}), (Float3{1, 0, 1}));
}

TEST(LayerImageToneTest, KeyRadii) {
    struct Case {
        int width;
        std::array<int, 3> radii;
    };
    // The radii grow in whole steps with the width and never reach 0: a width of 1 still gives {1,
    // 1, 2}. The pair 500 and 512 lies on both sides of a step in the second radius.
    for (Case c : {Case{1254, {2, 4, 4}}, Case{1024, {1, 4, 4}}, Case{500, {1, 1, 2}}, Case{600, {1, 2, 2}},
                   Case{512, {1, 2, 2}}, Case{1, {1, 1, 2}}, Case{2400, {4, 9, 9}}}) {
        EXPECT_EQ(LayerImage::keyRadii(c.width), c.radii) << c.width;
    }
}

TEST(LayerImageToneTest, BoxSumsMatchAPlainWindowSum) {
    // A fixed seed gives the same planes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(0, 1);
    // Radius 0 must return the plane itself, and radius 10 on a 4 × 3 plane makes each window
    // cover everything, so all pixels get the same sums.
    for (auto [width, height, channels, radius] : {std::array{9, 7, 2, 1}, std::array{5, 11, 4, 3}, std::array{6, 6, 1, 0},
                                                  std::array{4, 3, 3, 10}}) {
        Plane plane(static_cast<std::size_t>(width * height * channels));
        for (float& v : plane) {
            v = value(random);
        }
        Plane sums = LayerImage::boxSums(plane, channels, width, height, radius);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < channels; ++c) {
                    double expected = 0;
                    // The window is cut at the borders, and the result is a sum, not a mean. A
                    // caller wanting a mean must divide by the number of pixels inside the image,
                    // which is smaller near an edge.
                    for (int v = std::max(y - radius, 0); v <= std::min(y + radius, height - 1); ++v) {
                        for (int u = std::max(x - radius, 0); u <= std::min(x + radius, width - 1); ++u) {
                            expected += plane[static_cast<std::size_t>((v * width + u) * channels + c)];
                        }
                    }
                    ASSERT_NEAR(sums[static_cast<std::size_t>((y * width + x) * channels + c)], expected, 1e-4);
                }
            }
        }
    }
}

TEST(LayerImageToneTest, BlackKeyRemoval) {
    struct Case {
        LayerImage::Pixel in;
        LayerImage::Pixel out;
    };
    // The brightest channel m gives the alpha (m − 0.02) / 0.98, and the colour is divided by m.
    // For m = 0.5 that is 0.48 / 0.98 with a colour of {1, 0.5, 0}. At m = 0.02 the alpha reaches
    // 0 but the colour is still scaled up; pure black gives zeros instead of dividing by 0.
    const Case cases[] = {
        {{0.5f, 0.25f, 0, 1}, {1, 0.5f, 0, 0.48f / 0.98f}},
        {{0.02f, 0.01f, 0, 1}, {1, 0.5f, 0, 0}},
        {{0, 0, 0, 1}, {0, 0, 0, 0}},
        {{1, 1, 1, 1}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        LayerImage result = LayerImage(1, c.in).unkeyedBlack();
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(result.at(0, 0)[k], c.out[k], 1e-6f);
        }
    }
}

TEST(LayerImageToneTest, AlphaAndMagentaTests) {
    struct Case {
        float least;
        bool hasAlpha;
    };
    // One pixel is enough to decide. An alpha of 0.98 still counts as opaque and 0.975 does not,
    // so slight rounding in a picture is not taken for transparency.
    for (Case c : {Case{0.98f, false}, Case{0.975f, true}, Case{1.0f, false}, Case{0.0f, true}, Case{1.5f, false}}) {
        LayerImage image(3, LayerImage::Pixel{0.5f, 0.5f, 0.5f, 1});
        image.set(1, 2, {0.5f, 0.5f, 0.5f, c.least});
        EXPECT_EQ(image.hasAlpha(), c.hasAlpha) << c.least;
    }
    LayerImage magenta(10, LayerImage::Pixel{0.9f, 0.1f, 0.9f, 1});
    EXPECT_TRUE(magenta.isOnMagenta());
    // 20 of 100 pixels on the key is not more than a fifth; 21 is.
    LayerImage grey(10, LayerImage::Pixel{0.5f, 0.5f, 0.5f, 1});
    // Fills the first two rows. That the answer turns true at 21 shows that these off-magenta
    // pixels count as key too.
    for (int i = 0; i < 20; ++i) {
        grey.set(i % 10, i / 10, {221.0f / 255, 39.0f / 255, 1, 1});
    }
    EXPECT_FALSE(grey.isOnMagenta());
    grey.set(0, 2, {1, 0, 1, 1});
    EXPECT_TRUE(grey.isOnMagenta());
    // The 21 key pixels are still there, but a picture with real transparency is not treated as
    // lying on a key.
    grey.set(5, 5, {0.5f, 0.5f, 0.5f, 0.5f});
    EXPECT_FALSE(grey.isOnMagenta());
}

TEST(LayerImageToneTest, PercentileAndHSV) {
    struct Percentile {
        std::vector<float> values;
        float percent;
        float result;
    };
    // The rank is percent / 100 × (count − 1), with linear blending between neighbours: 50 percent
    // of four values is rank 1.5, halfway between 2 and 3.
    const Percentile percentiles[] = {
        {{1, 2, 3, 4}, 50, 2.5f}, {{5}, 98, 5}, {{1, 2, 3, 4}, 0, 1}, {{1, 2, 3, 4}, 100, 4}, {{0, 10}, 25, 2.5f},
    };
    for (const Percentile& p : percentiles) {
        EXPECT_NEAR(LayerImage::percentile(p.values, p.percent), p.result, 1e-6f);
    }
    struct HSV {
        Float3 rgb;
        Float3 hsv;
    };
    // Hue is in degrees and wraps around: {1, 0, 0.5} comes to −30 and is given as 330. Greys and
    // black, where hue has no meaning, get hue and saturation 0 instead of a division by 0.
    const HSV colours[] = {
        {{1, 0, 0}, {0, 1, 1}},          {{0, 0, 1}, {240, 1, 1}},        {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}},
        {{0, 1, 0}, {120, 1, 1}},        {{1, 1, 0}, {60, 1, 1}},         {{0, 1, 1}, {180, 1, 1}},
        {{1, 0, 0.5f}, {330, 1, 1}},     {{0, 0, 0}, {0, 0, 0}},          {{0.5f, 0.25f, 0.25f}, {0, 0.5f, 0.5f}},
    };
    for (const HSV& c : colours) {
        Float3 result = LayerImage::hsv(c.rgb);
        EXPECT_NEAR(result.x, c.hsv.x, 1e-4f);
        EXPECT_NEAR(result.y, c.hsv.y, 1e-6f);
        EXPECT_NEAR(result.z, c.hsv.z, 1e-6f);
    }
}

TEST(LayerImageToneTest, OklabAndTheLightnessToe) {
    Float3 white = LayerImage::oklab({1, 1, 1});
    EXPECT_NEAR(white.x, 1.0f, 1e-4f);
    EXPECT_NEAR(white.y, 0.0f, 1e-4f);
    EXPECT_NEAR(white.z, 0.0f, 1e-4f);
    EXPECT_EQ(LayerImage::oklab({0, 0, 0}), (Float3{0, 0, 0}));
    Float3 red = LayerImage::oklab({1, 0, 0});
    EXPECT_NEAR(red.x, 0.627955f, 1e-4f);
    EXPECT_NEAR(red.y, 0.224863f, 1e-4f);
    EXPECT_NEAR(red.z, 0.125846f, 1e-4f);
    for (float l : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f}) {
        EXPECT_NEAR(LayerImage::toeInverse(LayerImage::toe(l)), l, 1e-5f);
    }
    EXPECT_NEAR(LayerImage::toe(1.0f), 1.0f, 1e-5f);
    // A colour far outside sRGB comes back inside it with its lightness kept.
    Float3 mapped = LayerImage::srgbInGamut({0.7f, 0.4f, 0.4f});
    for (float v : {mapped.x, mapped.y, mapped.z}) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
    EXPECT_NEAR(LayerImage::oklab(mapped).x, 0.7f, 0.01f);
    Float3 back = LayerImage::srgbInGamut(LayerImage::oklab({0.2f, 0.6f, 0.4f}));
    EXPECT_NEAR(back.x, 0.2f, 1e-4f);
    EXPECT_NEAR(back.y, 0.6f, 1e-4f);
    EXPECT_NEAR(back.z, 0.4f, 1e-4f);
}

TEST(LayerImageToneTest, InvertingTwiceReturnsThePicture) {
    LayerImage image(32, LayerImage::Pixel{0, 0, 0, 1});
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // The colours stay close to mid grey, because one clipped on the first pass could not
            // come back on the second. Alpha runs from 0 to 1 across the row, so colours under
            // zero alpha have to survive as well.
            image.set(x, y, {0.35f + 0.01f * x, 0.4f + 0.005f * y, 0.5f, static_cast<float>(x) / 31});
        }
    }
    LayerImage twice = image.inverted().inverted();
    for (std::size_t i = 0; i < image.pixels().size(); ++i) {
        ASSERT_NEAR(twice.pixels()[i], image.pixels()[i], 2e-3f) << i;
    }
    LayerImage black(2, LayerImage::Pixel{0, 0, 0, 0.5f});
    LayerImage white = black.inverted();
    EXPECT_NEAR(white.at(1, 1)[0], 1.0f, 1e-3f);
    EXPECT_NEAR(white.at(1, 1)[1], 1.0f, 1e-3f);
    EXPECT_EQ(white.at(1, 1)[3], 0.5f);
}

TEST(LayerImageToneTest, TileFromAPick) {
    LayerImage clear(300, LayerImage::Pixel{1, 1, 1, 0});
    try {
        LayerImage::tile(clear);
        ADD_FAILURE() << "cut a tile";
    } catch (const LayerImage::Failure& failure) {
        EXPECT_EQ(failure.description(), "the pick has no tile: no pixel is more than half opaque");
    }
    LayerImage pick = clear;
    for (int y = 40; y < 240; ++y) {
        for (int x = 50; x < 250; ++x) {
            pick.set(x, y, {0.2f, 0.4f, 0.8f, 1});
        }
    }
    // If this pixel counted, the cut would start at (10, 10) and the tile's first corner would no
    // longer be the square's blue.
    pick.set(10, 10, {1, 0, 0, 128.0f / 255.0f}); // not more than half opaque in 8 bits
    LayerImage::TileCut cut = LayerImage::tile(pick);
    EXPECT_EQ(cut.tile.width(), 1024);
    EXPECT_EQ(cut.tile.height(), 1024);
    EXPECT_EQ(cut.reference.width(), 1254);
    // Opposite corners are sampled to show that the cut fits the square tightly: the tile starts
    // and the reference ends on opaque pixels, with no clear border left.
    EXPECT_NEAR(cut.tile.at(0, 0)[2], 0.8f, 1e-4f);
    EXPECT_NEAR(cut.reference.at(1253, 1253)[3], 1.0f, 1e-4f);
}

TEST(LayerImageToneTest, SolidInsideAndMedianColour) {
    LayerImage image(60, LayerImage::Pixel{0, 0, 0, 0});
    for (int y = 10; y < 50; ++y) {
        for (int x = 10; x < 50; ++x) {
            image.set(x, y, {0.8f, 0.2f, 0.2f, 1});
        }
    }
    std::vector<int> inside = image.solidInside();
    // The square covers 10 to 49 both ways and loses 6 pixels on each side, leaving 16 to 43,
    // which is 28 × 28. The indices are y × 60 + x in row order, so the first and last are the two
    // corners.
    ASSERT_EQ(inside.size(), 28u * 28u);
    EXPECT_EQ(inside.front(), 16 * 60 + 16);
    EXPECT_EQ(inside.back(), 43 * 60 + 43);
    auto median = LayerImage::medianColour(image, inside);
    ASSERT_TRUE(median.has_value());
    Float3 lab = LayerImage::oklab({0.8f, 0.2f, 0.2f});
    EXPECT_NEAR(median->x, LayerImage::toe(lab.x), 1e-6f);
    EXPECT_NEAR(median->y, lab.y, 1e-6f);
    // A median needs at least 400 pixels; with 399 there is no result.
    EXPECT_FALSE(LayerImage::medianColour(image, std::vector<int>(inside.begin(), inside.begin() + 399)).has_value());
    EXPECT_TRUE(LayerImage::medianColour(image, std::vector<int>(inside.begin(), inside.begin() + 400)).has_value());
}

TEST(LayerImageToneTest, RecolouringTakesTheReferenceColour) {
    auto square = [](Float3 colour) {
        LayerImage image(64, LayerImage::Pixel{0, 0, 0, 0});
        for (int y = 8; y < 56; ++y) {
            for (int x = 8; x < 56; ++x) {
                image.set(x, y, {colour.x, colour.y, colour.z, 1});
            }
        }
        return image;
    };
    LayerImage red = square({0.8f, 0.2f, 0.2f});
    LayerImage blue = square({0.2f, 0.3f, 0.8f});
    // The braced list holds its own images, so they outlive the temporary optionals they come
    // from. The three routes must agree, as the blue square and the plain colour are the same.
    for (const auto& result : {red.matched(blue).value().image, red.recoloured(blue).value(),
                               red.recolouredToColour({0.2f, 0.3f, 0.8f}).value()}) {
        EXPECT_NEAR(result.at(32, 32)[0], 0.2f, 0.01f);
        EXPECT_NEAR(result.at(32, 32)[1], 0.3f, 0.01f);
        EXPECT_NEAR(result.at(32, 32)[2], 0.8f, 0.01f);
        // Transparent pixels outside the shape are left as they were.
        EXPECT_EQ(result.at(0, 0), red.at(0, 0));
    }
    // A fully transparent image has no solid pixels to take a colour from, so the three calls
    // return nothing.
    LayerImage tiny = LayerImage(64, LayerImage::Pixel{0, 0, 0, 0});
    EXPECT_FALSE(tiny.matched(blue).has_value());
    EXPECT_FALSE(tiny.recoloured(blue).has_value());
    EXPECT_FALSE(tiny.recolouredToColour({1, 0, 0}).has_value());
}

TEST(LayerImageToneTest, DimmedTonedGreyAndLifted) {
    LayerImage image(2, 1, LayerImage::Pixel{0.8f, 0.4f, 0.2f, 0.5f});
    image.set(1, 0, {0.2f, 0.2f, 0.2f, 1});
    LayerImage dim = image.dimmed(0.5f);
    // The picture is laid on black as well as dimmed: 0.8 × 0.5 alpha × 0.5 = 0.2, and the result
    // is opaque.
    EXPECT_NEAR(dim.at(0, 0)[0], 0.2f, 1e-6f);
    EXPECT_EQ(dim.at(0, 0)[3], 1.0f);
    EXPECT_NEAR(dim.at(1, 0)[1], 0.1f, 1e-6f);

    LayerImage flat(4, LayerImage::Pixel{0.3f, 0.3f, 0.3f, 0.2f});
    LayerImage tone = flat.toned({0.1f, 0.2f, 0.3f});
    // A pixel is scaled by its brightness relative to the picture's mean, so a flat picture turns
    // into exactly the tone. The mean of black and white below is 0.5, which makes white 2 × 0.8 =
    // 1.6, clamped to 1.
    EXPECT_NEAR(tone.at(2, 2)[0], 0.1f, 1e-5f);
    EXPECT_NEAR(tone.at(2, 2)[2], 0.3f, 1e-5f);
    EXPECT_EQ(tone.at(2, 2)[3], 1.0f);
    LayerImage uneven(2, 1, LayerImage::Pixel{0, 0, 0, 1});
    uneven.set(1, 0, {1, 1, 1, 1});
    LayerImage capped = uneven.toned({0.8f, 0.4f, 0.2f});
    EXPECT_NEAR(capped.at(1, 0)[0], 1.0f, 1e-6f); // twice the tone, clamped
    EXPECT_NEAR(capped.at(1, 0)[1], 0.8f, 1e-6f);
    EXPECT_EQ(capped.at(0, 0)[1], 0.0f);

    LayerImage grey = image.greyed();
    EXPECT_NEAR(grey.at(0, 0)[1], 0.2126f * 0.8f + 0.7152f * 0.4f + 0.0722f * 0.2f, 1e-6f);
    EXPECT_EQ(grey.at(0, 0)[3], 0.5f);

    LayerImage ramp(101, 1, LayerImage::Pixel{0, 0, 0, 1});
    for (int x = 0; x < 101; ++x) {
        float v = x / 100.0f;
        ramp.set(x, 0, {v, v, v, 1});
    }
    LayerImage lifted = ramp.lifted();
    EXPECT_NEAR(lifted.at(0, 0)[0], 0.62f, 1e-6f);
    EXPECT_NEAR(lifted.at(100, 0)[0], 1.0f, 1e-6f);
    // This ramp maps to 0.62 + 0.38 × v, so its middle is 0.62 + 0.19 = 0.81.
    EXPECT_NEAR(lifted.at(50, 0)[0], 0.81f, 1e-3f);
}

TEST(LayerImageToneTest, ColourCastRemoval) {
    LayerImage picture(20, LayerImage::Pixel{0.2f, 0.3f, 0.9f, 1}); // mostly blue
    for (int x = 0; x < 20; ++x) {
        picture.set(x, 0, {1.0f, 0.5f, 0.0f, 1}); // an orange row
    }
    EXPECT_FALSE(picture.withoutCast({0.5f, 0.45f, 0.45f}).has_value()); // saturation 0.1: too grey
    // The orange row is a twentieth of the picture. It loses its saturation, while the blue pixels
    // stay exactly as they were.
    auto clean = picture.withoutCast({1.0f, 0.5f, 0.0f});
    ASSERT_TRUE(clean.has_value());
    Float3 orange = LayerImage::hsv({clean->at(3, 0)[0], clean->at(3, 0)[1], clean->at(3, 0)[2]});
    EXPECT_NEAR(orange.y, 0.0f, 1e-5f);
    EXPECT_EQ(clean->at(3, 5), picture.at(3, 5));

    LayerImage orangeMostly(20, LayerImage::Pixel{1.0f, 0.55f, 0.1f, 1});
    // Here the whole picture has the cast's hue of 30 degrees, so the colour is taken as the
    // picture's own and nothing is removed.
    EXPECT_FALSE(orangeMostly.withoutCast({1.0f, 0.5f, 0.0f}).has_value());
    LayerImage blue(20, LayerImage::Pixel{0.2f, 0.3f, 0.9f, 1});
    EXPECT_FALSE(blue.withoutCast({1.0f, 0.5f, 0.0f}).has_value()); // nothing changes
}
