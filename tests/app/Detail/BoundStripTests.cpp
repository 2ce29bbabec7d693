#include "app/Detail/BoundStrip.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "app/Detail/ScrollBound.hpp"

namespace korvanta::app {
namespace {

BuildEntry::File file(const std::string& name) { return {name, {}}; }

BuildEntry::Layer layer(const std::string& name, std::optional<BuildEntry::File> image = std::nullopt,
                        std::optional<BuildEntry::File> dark = std::nullopt,
                        std::optional<BuildEntry::File> tinted = std::nullopt,
                        std::optional<std::string> only = std::nullopt) {
    return {name, std::move(image), std::move(dark), std::move(tinted), std::move(only)};
}

BuildEntry build(const std::string& direction, bool hero, std::vector<BuildEntry::Layer> layers) {
    BuildEntry entry;
    entry.direction = direction;
    if (hero) {
        entry.hero = file(direction + "/hero.png");
    }
    entry.layers = std::move(layers);
    return entry;
}

TEST(ScrollBound, FadesOverAnEighthOfASlotAndInactiveStaysOpaque) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double offset;
        long index;
        bool inverted, active;
        double opacity;
    };
    // Slot height 400, margin 100: slot 2 rests at offset 700.
    const Row rows[] = {
        {700, 2, false, true, 1},      {700, 2, true, true, 0},       {725, 2, false, true, 0.5},
        {675, 2, true, true, 0.5},     {750, 2, false, true, 0},      {900, 2, false, true, 0},
        {900, 2, true, true, 1},       {700, 1, false, true, 0},      {710, 2, false, true, 0.8},
        {725, 2, false, false, 1},     {725, 2, true, false, 1},      {nan, 2, false, true, 0},
        {nan, 2, true, true, 1},
    };
    for (const Row& row : rows) {
        const double opacity = ScrollBound{row.offset, 100, 400, row.index, row.inverted, 8, row.active}.opacity();
        EXPECT_NEAR(opacity, row.opacity, 1e-9) << row.offset << " slot " << row.index << " inverted " << row.inverted
                                                 << " active " << row.active;
    }
    // A height that is not positive counts as 1.
    EXPECT_NEAR((ScrollBound{0.0625, 0, 0, 0, false, 8, true}.opacity()), 0.5, 1e-9);
}

TEST(BoundStrip, ShowsOnlyABuildWithAHeroAndLayersAtTheNearestSlot) {
    const std::vector<CarouselSlot> slotList{CarouselSlot::conceptSlot(), CarouselSlot::build("main"),
                                          CarouselSlot::build("bare"), CarouselSlot::build("flat"),
                                          CarouselSlot::build("gone")};
    const std::vector<BuildEntry> builds{build("main", true, {layer("a")}), build("bare", false, {layer("a")}),
                                         build("flat", true, {}), build("main", false, {})};
    struct Row {
        long position;
        const char* direction;
    };
    const Row rows[] = {{-1, nullptr}, {0, nullptr}, {1, "main"},   {2, nullptr},
                        {3, nullptr},  {4, nullptr}, {5, nullptr}, {99, nullptr}};
    for (const Row& row : rows) {
        const BuildEntry* found = BoundStrip::buildAt(slotList, builds, row.position);
        if (row.direction == nullptr) {
            EXPECT_EQ(found, nullptr) << row.position;
        } else {
            ASSERT_NE(found, nullptr) << row.position;
            EXPECT_EQ(found->direction, row.direction);
            // The first build of the direction, not a later one of the same name.
            EXPECT_EQ(found, &builds[0]);
        }
    }
}

TEST(BoundStrip, TilesFollowTheStripOrderAndTheAppearancesPicture) {
    BuildEntry entry = build("main", true,
                             {layer("A", file("a.png"), file("a-dark.png")), layer("B\x1b[31m", file("b.png")),
                              layer("C", std::nullopt, std::nullopt, std::nullopt, std::string("dark"))});
    entry.ground = layer("G", file("g.png"), std::nullopt, file("g-tinted.png"));
    struct Row {
        BuildAppearance appearance;
        double scale;
        std::vector<std::pair<QString, const char*>> tiles;
        int pixels;
    };
    const Row rows[] = {
        {BuildAppearance::standard, 1, {{"G", "g.png"}, {"B", "b.png"}, {"A", "a.png"}}, 64},
        {BuildAppearance::dark, 2, {{"G", "g.png"}, {"C", nullptr}, {"B", "b.png"}, {"A", "a-dark.png"}}, 128},
        {BuildAppearance::tinted, 3, {{"G", "g-tinted.png"}, {"B", "b.png"}, {"A", "a.png"}}, 128},
    };
    for (const Row& row : rows) {
        const auto tiles = BoundStrip::tilesOf(entry, row.appearance, row.scale);
        ASSERT_EQ(tiles.size(), row.tiles.size()) << rawValue(row.appearance);
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            EXPECT_EQ(tiles[i].name, row.tiles[i].first) << rawValue(row.appearance) << " " << i;
            if (row.tiles[i].second == nullptr) {
                EXPECT_FALSE(tiles[i].image) << i;
                continue;
            }
            ASSERT_TRUE(tiles[i].image) << i;
            EXPECT_EQ(tiles[i].image->imageURL, row.tiles[i].second);
            EXPECT_FALSE(tiles[i].image->isFull());
            EXPECT_EQ(tiles[i].image->pixels, row.pixels);
        }
    }
}

TEST(LayerTileModel, SaysExactlyWhichRowsChanged) {
    LayerTileModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    auto row = [](const char* name, const char* path) {
        return LayerTileModel::Row{name, PipelineImageRequest::thumb(file(path), 64)};
    };

    model.setRows({row("G", "g.png"), row("B", "b.png"), row("A", "a.png")});
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    EXPECT_EQ(model.data(model.index(1), LayerTileModel::HelpRole).toString(), QStringLiteral("Open B"));
    EXPECT_EQ(model.data(model.index(1), LayerTileModel::AccessibleNameRole).toString(), QStringLiteral("Layer B"));

    // One picture changes: one row, the image role alone.
    model.setRows({row("G", "g.png"), row("B", "b-dark.png"), row("A", "a.png")});
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{LayerTileModel::ImageRole});
    // Fewer layers: the last rows go; more: new rows at the end.
    model.setRows({row("G", "g.png"), row("B", "b-dark.png")});
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 2);
    model.setRows({row("G", "g.png"), row("C", "c.png"), row("B", "b.png"), row("A", "a.png")});
    EXPECT_EQ(inserted.size(), 2);
    EXPECT_EQ(model.count(), 4);
    EXPECT_EQ(model.data(model.index(1), LayerTileModel::NameRole).toString(), QStringLiteral("C"));
    // The same rows again say nothing.
    const auto changes = changed.size();
    model.setRows(model.rows());
    EXPECT_EQ(changed.size(), changes);
    EXPECT_EQ(reset.size(), 0);
}

} // namespace
} // namespace korvanta::app
