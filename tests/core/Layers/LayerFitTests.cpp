/*
 * Checks the search for the scale, shift and opacity that put a drawn layer back where a concept
 * picture shows it. Most tests composite a known disc over a gradient to make the concept, then
 * hand LayerFit::fit a displaced or resized drawing and compare the answer with the known
 * placement. Keyed mode works without a box, boxed mode is given the place to aim for. The helpers
 * place, steps, boxed and the JSON form are tested on their own with exact numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Layers/LayerFit.hpp"
#include "core/Layers/ParallelFor.hpp"

using namespace korvanta;
using nlohmann::json;

namespace {

// Returns the message so that a table can compare it. Other exception types pass through and fail
// the test, and the fixed text at the end shows that nothing was thrown.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const LayerImage::Failure& failure) {
        return failure.description();
    }
    return "(no failure)";
}

// An opaque background with a gentle gradient: what lies under the layer.
LayerImage ground(int side) {
    LayerImage image(side, LayerImage::Pixel{0, 0, 0, 1});
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            image.set(x, y, {0.15f + 0.3f * x / side, 0.2f, 0.35f + 0.2f * y / side, 1});
        }
    }
    return image;
}

// A textured disc with a soft rim, centred at (cx, cy): its colours depend on the place relative
// to the centre in units of the radius, so a scaled copy is the same drawing at another size.
LayerImage disc(int side, double cx, double cy, double radius, float peak = 1.0f) {
    LayerImage image(side, LayerImage::Pixel{0, 0, 0, 0});
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Colours depend on u and v alone, so a disc of radius 96 and one of radius 24 carry
            // the same drawing.
            double u = (x + 0.5 - cx) / radius;
            double v = (y + 0.5 - cy) / radius;
            double d = std::hypot(u, v);
            // (1 - d) * radius is the depth inside the rim in pixels. The ramp is 2 pixels wide:
            // alpha is 1 one pixel inside, 0.5 on the rim and 0 one pixel outside, before peak
            // scales it.
            float alpha = static_cast<float>(std::clamp((1.0 - d) * radius / 2.0 + 0.5, 0.0, 1.0)) * peak;
            if (alpha <= 0) {
                continue;
            }
            float r = static_cast<float>(0.55 + 0.4 * std::sin(3.0 * u + 1.0) * std::cos(2.0 * v));
            float g = static_cast<float>(0.5 + 0.4 * std::cos(4.0 * u - 2.0 * v));
            float b = static_cast<float>(0.4 + 0.3 * std::sin(5.0 * v));
            image.set(x, y, {r, g, b, alpha});
        }
    }
    return image;
}

} // namespace

TEST(LayerFitTest, RecoversAScaledAndShiftedLayerInKeyedMode) {
    const int side = 256;
    const LayerImage under = ground(side);
    const LayerImage truth = disc(side, 120, 136, 70);
    const LayerImage picked = truth.over(under);
    // The model drew the layer 3 % larger and 7 pixels right, 4 up.
    const LayerImage drawn = LayerFit::place(truth, {1.03, 7, -4, 1});
    LayerFit::Placement placement = LayerFit::fit(drawn, picked, under, LayerFit::Mode::keyed(), false);
    // The fit must undo the placement. A point p from the centre was sent to 1.03 * p + 7, so the
    // way back is p / 1.03 - 7 / 1.03: a scale of about 0.971, dx of about -6.8 and dy of about
    // 3.9.
    EXPECT_NEAR(placement.fit.scale, 1 / 1.03, 0.004);
    EXPECT_NEAR(placement.fit.dx, -7 / 1.03, 1.0);
    EXPECT_NEAR(placement.fit.dy, 4 / 1.03, 1.0);
    // The last argument of fit was false, so opacity is not searched and stays exactly 1.
    EXPECT_EQ(placement.fit.opacity, 1.0);
    ASSERT_EQ(placement.layer.width(), side);
    auto bounds = placement.layer.alphaBounds(0.5f);
    auto expected = truth.alphaBounds(0.5f);
    ASSERT_TRUE(bounds && expected);
    EXPECT_NEAR(bounds->x0, expected->x0, 1);
    EXPECT_NEAR(bounds->y1, expected->y1, 1);
}

TEST(LayerFitTest, RecoversALayerFromABoxFourTimesSmaller) {
    const int side = 256;
    const LayerImage under = ground(side);
    const LayerImage truth = disc(side, 100, 80, 24);
    const LayerImage picked = truth.over(under);
    // Drawn four times larger, filling the frame.
    const LayerImage drawn = disc(side, 128, 128, 96);
    // The box fits the true disc exactly: 100 - 24 = 76 to 124 across and 80 - 24 = 56 to 104
    // down. The drawing has radius 96, so the expected scale is 24 / 96 = 0.25.
    const LayerBox box{76, 56, 124, 104};
    LayerFit::Placement placement = LayerFit::fit(drawn, picked, under, LayerFit::Mode::boxed(box), false);
    EXPECT_NEAR(placement.fit.scale, 0.25, 0.01);
    auto bounds = placement.layer.alphaBounds(0.5f);
    auto expected = truth.alphaBounds(0.5f);
    ASSERT_TRUE(bounds && expected);
    EXPECT_NEAR(bounds->x0, expected->x0, 1.5);
    EXPECT_NEAR(bounds->y0, expected->y0, 1.5);
    EXPECT_NEAR(bounds->x1, expected->x1, 1.5);
    EXPECT_NEAR(bounds->y1, expected->y1, 1.5);
}

TEST(LayerFitTest, SoftLayersTakeAnOpacityFromTheList) {
    const int side = 128;
    const LayerImage under = ground(side);
    const LayerImage glow = disc(side, 64, 64, 40);
    // The concept shows the glow at 60 %.
    const LayerImage picked = LayerFit::place(glow, {1, 0, 0, 0.6}).over(under);
    LayerFit::Placement placement = LayerFit::fit(glow, picked, under, LayerFit::Mode::keyed(), true);
    // The tolerance can be this tight because the opacity is picked from a fixed list and not
    // interpolated.
    EXPECT_NEAR(placement.fit.opacity, 0.6, 1e-9);
    EXPECT_NE(std::find(LayerFit::opacities().begin(), LayerFit::opacities().end(), placement.fit.opacity),
              LayerFit::opacities().end());
    EXPECT_NEAR(placement.fit.scale, 1.0, 0.002);
    // A layer that only makes the picture worse still keeps the weakest opacity, never none.
    const LayerImage white(side, LayerImage::Pixel{1, 1, 1, 1});
    // The concept equals what lies under the layer, so any white makes the match worse and the
    // search ends at the lowest entry, 0.2.
    LayerFit::Placement worse = LayerFit::fit(white, under, under, LayerFit::Mode::keyed(), true);
    EXPECT_EQ(worse.fit.opacity, LayerFit::opacities().front());
    EXPECT_NEAR(worse.layer.at(64, 64)[3], 0.2f, 1e-6f);
}

TEST(LayerFitTest, TheResultDoesNotDependOnTheThreadCount) {
    const int side = 128;
    const LayerImage under = ground(side);
    const LayerImage picked = disc(side, 60, 70, 30).over(under);
    const LayerImage drawn = disc(side, 64, 64, 33);
    // Both modes run with the opacity search switched on, so that part of the work is covered too.
    for (const LayerFit::Mode& mode : {LayerFit::Mode::keyed(), LayerFit::Mode::boxed(LayerBox{30, 40, 90, 100})}) {
        ParallelFor::setWorkers(1);
        LayerFit::Placement one = LayerFit::fit(drawn, picked, under, mode, true);
        ParallelFor::setWorkers(8);
        LayerFit::Placement eight = LayerFit::fit(drawn, picked, under, mode, true);
        // Set last so that neither 1 nor 8 workers carries over into later tests.
        ParallelFor::setWorkers(0);
        // The comparison is exact on purpose: a choice between candidates that depended on which
        // thread finished first could show up here.
        EXPECT_EQ(one.fit, eight.fit);
        EXPECT_TRUE(one.layer == eight.layer);
    }
}

TEST(LayerFitTest, RefusesWhatCannotBeFitted) {
    const LayerImage layer = disc(64, 32, 32, 20);
    // An alpha of 0.45 everywhere is too weak to count as solid.
    const LayerImage clear(64, LayerImage::Pixel{1, 0, 0, 0.45f});
    struct Case {
        int conceptWidth, conceptHeight, underSide;
        LayerFit::Mode mode;
        const LayerImage* layer;
        const char* message;
    };
    // Sides of 64 and 100 pass the size check, as those rows get as far as the box or the solid
    // pixels, while 60 and 1022 are refused although they are square. A box whose right side lies
    // left of its left side is called empty, like one without width.
    const Case cases[] = {
        {1022, 1022, 1022, LayerFit::Mode::keyed(), &layer, "the concept is 1022x1022, not a square tile"},
        {60, 60, 60, LayerFit::Mode::keyed(), &layer, "the concept is 60x60, not a square tile"},
        {1024, 1000, 1024, LayerFit::Mode::keyed(), &layer, "the concept is 1024x1000, not a square tile"},
        {1024, 1024, 512, LayerFit::Mode::keyed(), &layer, "what lies under the layer is 512x512, not 1024 px"},
        {64, 64, 64, LayerFit::Mode::boxed(LayerBox{10, 10, 10, 20}), &layer, "the box [10, 10, 10, 20] is empty"},
        {64, 64, 64, LayerFit::Mode::boxed(LayerBox{30, 10, 20, 20}), &layer, "the box [30, 10, 20, 20] is empty"},
        {64, 64, 64, LayerFit::Mode::keyed(), &clear, "the layer has no solid pixel to fit"},
        {100, 100, 100, LayerFit::Mode::keyed(), &clear, "the layer has no solid pixel to fit"},
    };
    for (const Case& c : cases) {
        LayerImage picked(c.conceptWidth, c.conceptHeight, LayerImage::Pixel{0, 0, 0, 1});
        LayerImage under(c.underSide, LayerImage::Pixel{0, 0, 0, 1});
        EXPECT_EQ(failureOf([&] { LayerFit::fit(*c.layer, picked, under, c.mode, false); }), c.message);
    }
}

TEST(LayerFitTest, LayersOfAnotherSizeAreResizedFirst) {
    const LayerImage under = ground(64);
    const LayerImage picked = disc(64, 32, 32, 20).over(under);
    // This is the concept's disc at 1.5 times the size: 48 / 1.5 = 32 and 30 / 1.5 = 20. Once the
    // layer is resized to 64 pixels, little is left to correct, so the scale must stay near 1.
    LayerFit::Placement placement = LayerFit::fit(disc(96, 48, 48, 30), picked, under, LayerFit::Mode::keyed(), false);
    EXPECT_EQ(placement.layer.width(), 64);
    EXPECT_GE(placement.fit.scale, 0.95);
    EXPECT_LE(placement.fit.scale, 1.05);
    EXPECT_LE(std::fabs(placement.fit.dx), 52);
}

TEST(LayerFitTest, PlacementsStepsAndBoxes) {
    const LayerImage layer = disc(64, 30, 34, 12);
    // Placing works on premultiplied colours, so the expected picture takes the same way there and
    // back instead of being the layer itself.
    EXPECT_TRUE(LayerFit::place(layer, LayerFit::Fit::identity()) ==
                LayerImage::fromPremultiplied(64, 64, layer.premultiplied()));
    LayerImage moved = LayerFit::place(layer, {1, 5, -3, 1});
    // A shift by whole pixels must not blend neighbours: (30, 34) lands on (35, 31) with exactly
    // the same value.
    EXPECT_EQ(moved.at(35, 31), LayerFit::place(layer, LayerFit::Fit::identity()).at(30, 34));
    LayerImage faded = LayerFit::place(layer, {1, 0, 0, 0.5});
    EXPECT_NEAR(faded.at(30, 34)[3], layer.at(30, 34)[3] * 0.5f, 1e-6f);
    // Strong shrinking goes through the resampler first; the result stays the frame's size.
    LayerImage small = LayerFit::place(layer, {0.5, 0, 0, 1});
    EXPECT_EQ(small.width(), 64);
    // Scaling is about the frame's centre (32, 32), so the disc's centre moves from (30, 34) to
    // (31, 33) and its radius shrinks to 6, far from (10, 10).
    EXPECT_GT(small.at(31, 33)[3], 0.9f);
    EXPECT_EQ(small.at(10, 10)[3], 0.0f);

    // A count of 3 means three steps on each side and the middle itself, so 7 values from 0.97 to
    // 1.03.
    EXPECT_EQ(LayerFit::steps(1, 0.01, 3).size(), 7u);
    EXPECT_DOUBLE_EQ(LayerFit::steps(1, 0.01, 3).front(), 0.97);
    EXPECT_DOUBLE_EQ(LayerFit::steps(2, 0.5, 1).back(), 2.5);
    EXPECT_EQ(LayerFit::opacities().size(), 17u);
    EXPECT_DOUBLE_EQ(LayerFit::opacities().front(), 0.2);
    EXPECT_DOUBLE_EQ(LayerFit::opacities().back(), 1.0);

    // The scale is 256 / 1024 = 0.25. Shrinking about the centre 512 moves the corner at 0 to 512
    // - 128 = 384, so the shift has to bring it from there to 100 and 200.
    LayerFit::Fit box = LayerFit::boxed(LayerBox{0, 0, 1024, 512}, LayerBox{100, 200, 356, 328}, 1024);
    EXPECT_DOUBLE_EQ(box.scale, 0.25);
    EXPECT_DOUBLE_EQ(box.dx, 100 - 384);
    EXPECT_DOUBLE_EQ(box.dy, 200 - 384);
    EXPECT_EQ(box.opacity, 1.0);
}

TEST(LayerFitTest, FitJSON) {
    // Whole numbers such as 2 and 1 are accepted beside fractions.
    LayerFit::Fit fit = LayerFit::Fit::fromJSON(json::parse(R"({"scale": 1.01, "dx": -3.5, "dy": 2, "opacity": 1})"));
    EXPECT_EQ(fit, (LayerFit::Fit{1.01, -3.5, 2, 1}));
    EXPECT_EQ(LayerFit::Fit::fromJSON(fit.toJSON()), fit);
    // A missing key, a string, a boolean, an array and null must each be refused, not filled with
    // a default or converted.
    for (const char* bad : {R"({"scale": 1.01, "dx": -3.5, "dy": 2})", R"({"scale": "1", "dx": 0, "dy": 0, "opacity": 1})",
                            R"({"scale": 1, "dx": true, "dy": 0, "opacity": 1})", R"([1, 0, 0, 1])", "null"}) {
        EXPECT_THROW(LayerFit::Fit::fromJSON(json::parse(bad)), json::exception) << bad;
    }
}
