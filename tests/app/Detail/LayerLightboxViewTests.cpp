/*
 * Checks the card that shows one layer of a build at a time: the layer it names, its place in the
 * order, and the picture it asks for. Each test hands a loaded model to a view and puts a
 * LayerLightbox on the model; the view reads its state from there, and a step moves the model's
 * index. The order runs from the last stored layer to the first and depends on the appearance the
 * lightbox was opened with, while the picture follows the build follower's appearance.
 */
#include "app/Detail/LayerLightboxView.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/Images/PipelineImageRequest.hpp"
#include "tests/app/Support/ProjectFixture.hpp"

namespace korvanta::app {
namespace {

BuildEntry::File file(const std::string& name) { return {name, {}}; }

// A build stored as [A … E]: the strip shows E first. Layer D has a dark picture; a layer kept
// for the dark appearance alone sits between C and D.
BuildEntry fiveLayers() {
    BuildEntry build;
    build.direction = "main";
    build.hero = file("hero.png");
    for (const char* name : {"A", "B", "C"}) {
        // The braces fill a layer by position: name, plain picture, dark picture, tinted picture,
        // and the one appearance it is kept for.
        build.layers.push_back({name, file(std::string(name) + ".png"), std::nullopt, std::nullopt, std::nullopt});
    }
    // Its picture sits in the plain place; the "dark" at the end is what keeps it out of the
    // standard order.
    build.layers.push_back({"night", file("night.png"), std::nullopt, std::nullopt, std::string("dark")});
    build.layers.push_back({"D", file("D.png"), file("D-dark.png"), std::nullopt, std::nullopt});
    build.layers.push_back({"E", file("E.png"), std::nullopt, std::nullopt, std::nullopt});
    return build;
}

// A layer without a picture gives an invalid variant, read here as an empty path.
QString imagePath(const LayerLightboxView& view) {
    return view.image().isValid() ? view.image().value<PipelineImageRequest>().pathText() : QString();
}

class LayerLightboxViewTest : public test::ProjectFixture {};

TEST_F(LayerLightboxViewTest, StepsThroughTheLayersWithoutWrappingAndClosesKeepingItsCard) {
    // Declared before the view, so it is destroyed after it: the view gets only a raw pointer.
    auto model = openLoaded();
    LayerLightboxView view;
    view.setWidth(1200);
    view.setHeight(900);
    view.setScale(2);
    view.setProject(model.get());
    EXPECT_FALSE(view.open());

    // The standard order is E, D, C, B, A, so index 1 is D, and the position counts from one: "2
    // of 5".
    model->setLightbox(LayerLightbox{fiveLayers(), BuildAppearance::standard, 1});
    ASSERT_TRUE(view.open());
    ASSERT_TRUE(view.hasLayer());
    EXPECT_EQ(view.name(), QStringLiteral("D"));
    EXPECT_EQ(view.position(), QStringLiteral("2 of 5"));
    EXPECT_TRUE(view.canPrevious());
    EXPECT_TRUE(view.canNext());
    EXPECT_EQ(view.side(), 560);
    const auto request = view.image().value<PipelineImageRequest>();
    EXPECT_EQ(request.pathText(), QStringLiteral("D.png"));
    EXPECT_TRUE(request.isFull());
    // 560 at scale 2 is 1120 pixels, which goes up to the next multiple of 64, 1152.
    EXPECT_EQ(request.pixels, 1152);

    struct Step {
        int by;
        const char* name;
        const char* position;
        bool previous, next;
    };
    // The steps build on each other, starting from D. The second -1 at E and the last 1 at A must
    // change nothing, which is how wrapping would show.
    const Step steps[] = {
        {-1, "E", "1 of 5", false, true}, {-1, "E", "1 of 5", false, true}, {1, "D", "2 of 5", true, true},
        {1, "C", "3 of 5", true, true},   {1, "B", "4 of 5", true, true},   {1, "A", "5 of 5", true, false},
        {1, "A", "5 of 5", true, false},
    };
    for (const Step& step : steps) {
        view.step(step.by);
        EXPECT_EQ(view.name(), QString::fromUtf8(step.name)) << step.position;
        EXPECT_EQ(view.position(), QString::fromUtf8(step.position));
        EXPECT_EQ(view.canPrevious(), step.previous) << step.position;
        EXPECT_EQ(view.canNext(), step.next) << step.position;
    }
    // A smaller window: a smaller card and its own pixel bucket.
    view.setWidth(700);
    view.setHeight(600);
    // The shorter edge decides: 600 - 160 = 440. At scale 2 that is 880 pixels, taken up to 896.
    EXPECT_EQ(view.side(), 440);
    EXPECT_EQ(view.image().value<PipelineImageRequest>().pixels, 896);

    // Closing leaves the card as it was, to leave with it.
    view.close();
    EXPECT_FALSE(model->lightbox());
    EXPECT_FALSE(view.open());
    EXPECT_EQ(view.name(), QStringLiteral("A"));
    EXPECT_EQ(imagePath(view), QStringLiteral("A.png"));
}

TEST_F(LayerLightboxViewTest, OneLayerAndAnIndexOutsideTheOrder) {
    auto model = openLoaded();
    LayerLightboxView view;
    view.setProject(model.get());
    BuildEntry single;
    single.direction = "main";
    // The control character in the middle must not reach the shown name.
    single.layers.push_back({"only\x07one", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    model->setLightbox(LayerLightbox{single, BuildAppearance::standard, 0});
    EXPECT_EQ(view.position(), QStringLiteral("1 of 1"));
    EXPECT_EQ(view.name(), QStringLiteral("onlyone"));
    EXPECT_FALSE(view.canPrevious());
    EXPECT_FALSE(view.canNext());
    // A layer without any picture: the bare pattern.
    EXPECT_FALSE(view.image().isValid());
    for (int by : {-1, 1}) {
        view.step(by);
        // Read from the model, since that is where a step would leave a wrong index.
        EXPECT_EQ(model->lightbox()->index, 0);
    }

    // Past the end of its order: open, no card.
    QSignalSpy changed(&view, &LayerLightboxView::changed);
    model->setLightbox(LayerLightbox{fiveLayers(), BuildAppearance::standard, 7});
    EXPECT_TRUE(view.open());
    EXPECT_FALSE(view.hasLayer());
    EXPECT_FALSE(view.canNext());
    // The layer, its picture and both step flags change together, yet listeners hear of it once.
    EXPECT_EQ(changed.size(), 1);
    view.step(-1);
    // A step does not pull a stray index back into range; it leaves it as it is.
    EXPECT_EQ(model->lightbox()->index, 7);
    model->setLightbox(LayerLightbox{fiveLayers(), BuildAppearance::standard, -1});
    EXPECT_FALSE(view.hasLayer());
}

TEST_F(LayerLightboxViewTest, TheAppearanceSwitchesPicturesButNotTheOrder) {
    auto model = openLoaded();
    LayerLightboxView view;
    view.setProject(model.get());
    // Opened in the standard appearance at D: the dark-only layer is not in its order.
    model->setLightbox(LayerLightbox{fiveLayers(), BuildAppearance::standard, 1});
    ASSERT_EQ(view.name(), QStringLiteral("D"));
    model->buildFollower().setAppearance(BuildAppearance::dark);
    EXPECT_EQ(view.position(), QStringLiteral("2 of 5"));
    EXPECT_EQ(imagePath(view), QStringLiteral("D-dark.png"));
    view.step(1);
    EXPECT_EQ(view.name(), QStringLiteral("C"));
    // C has no dark picture, so its plain one stands in.
    EXPECT_EQ(imagePath(view), QStringLiteral("C.png"));
    model->buildFollower().setAppearance(BuildAppearance::standard);
    view.step(-1);
    EXPECT_EQ(imagePath(view), QStringLiteral("D.png"));

    // Opened in the dark appearance the dark-only layer counts.
    model->setLightbox(LayerLightbox{fiveLayers(), BuildAppearance::dark, 2});
    // The follower is back at standard here, so the sixth layer can only come from the lightbox's
    // own appearance: E, D, night, C, B, A puts index 2 at "night".
    EXPECT_EQ(view.name(), QStringLiteral("night"));
    EXPECT_EQ(view.position(), QStringLiteral("3 of 6"));
}

} // namespace
} // namespace korvanta::app
