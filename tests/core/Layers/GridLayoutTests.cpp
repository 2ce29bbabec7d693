/*
 * Checks the geometry of coordinate grids and the fitting of text labels. GridLayout::make gets a
 * sheet size, an optional box to enlarge, the line and label spacing and a function that measures
 * text; the tests then inspect the returned lines and label boxes without drawing them. The
 * remaining tests use Canvas and LayerImage directly, to see that long text is shortened to its
 * width and that a sheet's cells do not run into each other.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "TestSupport.hpp"
#include "core/Layers/Canvas.hpp"
#include "core/Layers/GridLayout.hpp"
#include "core/Layers/LayerImage.hpp"

using namespace korvanta;

namespace {

// Label sizes in the sheets' own font.
GridLayout::Size fontSizes() {
    // The canvas only measures text, so one pixel is enough. Capturing the shared pointer by value
    // keeps it alive for as long as the returned function exists.
    auto canvas = std::make_shared<Canvas>(1, 1, 0);
    return [canvas](const std::string& text) { return canvas->labelSize(text, Canvas::LabelStyle::regular); };
}

// Returns the first match in layout order, or null. The pointer refers into layout.labels, so the
// layout must outlive it and stay unchanged. Vertical means the label belongs to a vertical line
// and names an x coordinate.
const GridLayout::Label* labelOf(const GridLayout& layout, const std::string& text, bool vertical) {
    for (const GridLayout::Label& label : layout.labels) {
        if (label.text == text && label.vertical == vertical) {
            return &label;
        }
    }
    return nullptr;
}

int countOf(const GridLayout& layout, const std::string& text, bool vertical) {
    return static_cast<int>(std::count_if(layout.labels.begin(), layout.labels.end(), [&](const GridLayout::Label& l) {
        return l.text == text && l.vertical == vertical;
    }));
}

} // namespace

TEST(GridLayoutTest, NoLabelOverlapsAnotherOrLeavesTheSheet) {
    struct Case {
        int side;
        int step;
        int labelEvery;
        std::optional<LayerBox> box;
    };
    // The sizes include 1254, not a multiple of the step, dense spacing with a label on each line,
    // and a box whose far corner at 1100 lies outside its 1024 sheet.
    const Case cases[] = {
        {1024, 64, 256, std::nullopt},  {2048, 64, 256, std::nullopt}, {1024, 32, 256, std::nullopt},
        {2048, 32, 128, std::nullopt},  {1024, 16, 16, std::nullopt},  {1254, 64, 256, std::nullopt},
        {1024, 64, 256, LayerBox{100, 100, 356, 228}}, {2048, 16, 64, LayerBox{0, 0, 300, 300}},
        {1024, 8, 64, LayerBox{900, 900, 1100, 1100}},
    };
    const GridLayout::Size size = fontSizes();
    for (const Case& c : cases) {
        const GridLayout layout = GridLayout::make(c.side, c.side, c.box, c.step, c.labelEvery, size);
        const std::string name = std::to_string(c.side) + " step " + std::to_string(c.step) + " every " +
                                 std::to_string(c.labelEvery) + (c.box ? " box " + c.box->description() : "");
        // Without any label the loops below would pass having checked nothing.
        ASSERT_FALSE(layout.labels.empty()) << name;
        for (std::size_t i = 0; i < layout.labels.size(); ++i) {
            const Canvas::Rect& a = layout.labels[i].box;
            EXPECT_GE(a.x, 0) << name << " " << layout.labels[i].text;
            EXPECT_GE(a.y, 0) << name << " " << layout.labels[i].text;
            EXPECT_LE(a.x + a.width, static_cast<double>(layout.width)) << name << " " << layout.labels[i].text;
            EXPECT_LE(a.y + a.height, static_cast<double>(layout.height)) << name << " " << layout.labels[i].text;
            for (std::size_t j = i + 1; j < layout.labels.size(); ++j) {
                const Canvas::Rect& b = layout.labels[j].box;
                // Boxes that merely touch count as apart. Starting j at i + 1 visits each pair
                // once.
                const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                                   b.y + b.height <= a.y;
                EXPECT_TRUE(apart) << name << ": " << layout.labels[i].text << " meets " << layout.labels[j].text;
            }
        }
    }
}

TEST(GridLayoutTest, TheMiddleRowAndColumnStayLabelled) {
    // Agents read plan coordinates off the middle of the tile: the labels of line 512 there are
    // kept, and the middle band of x labels moves below the y labels instead of over them.
    for (int side : {1024, 2048}) {
        const GridLayout layout = GridLayout::make(side, side, std::nullopt, 64, 256, fontSizes());
        const std::string middle = std::to_string(side / 2);
        EXPECT_EQ(countOf(layout, middle, true), 3) << side << ": top, middle and bottom";
        EXPECT_EQ(countOf(layout, middle, false), 3) << side << ": left, middle and right";
        const GridLayout::Label* row = nullptr;
        for (const GridLayout::Label& label : layout.labels) {
            // An x above 2 skips the label at the left edge. The search stops at the first hit, so
            // the test also relies on the middle label standing before the right one in the list.
            if (!label.vertical && label.text == middle && label.box.x > 2) {
                row = &label;
                break;
            }
        }
        ASSERT_TRUE(row) << side;
        // The y label right of the middle stands just below its line.
        EXPECT_DOUBLE_EQ(row->box.y, side / 2 + 2.0);
        EXPECT_DOUBLE_EQ(row->box.x, side / 2 + 40.0);
        // Every x label of the middle band shares one height, just clear of the y labels of the
        // middle line.
        double band = -1;
        double bandHeight = 0;
        for (const GridLayout::Label& label : layout.labels) {
            // Leaves out the top and bottom bands of x labels. The first label found sets the
            // height that the others must share.
            if (label.vertical && label.box.y > 100 && label.box.y < side - 100) {
                if (band < 0) {
                    band = label.box.y;
                    bandHeight = label.box.height;
                }
                EXPECT_DOUBLE_EQ(label.box.y, band) << side << " " << label.text;
            }
        }
        EXPECT_TRUE(band >= row->box.y + row->box.height + GridLayout::gap ||
                    band + bandHeight + GridLayout::gap <= row->box.y)
            << side << ": " << band;
        // Half the line spacing of 64, so the band stays closer to the middle line than to its
        // neighbours. If no label was found, band is still -1 and this check fails.
        EXPECT_LT(std::fabs(band - side / 2.0), 32) << side;
        // Every line is labelled at the top (lines 64 apart), the last one left of its line.
        EXPECT_EQ(countOf(layout, "0", true), 3);
        const GridLayout::Label* last = labelOf(layout, std::to_string(side - 64), true);
        ASSERT_TRUE(last);
        EXPECT_LE(last->box.x + last->box.width, side);
    }
}

TEST(GridLayoutTest, LinesFollowTheBoxAndScale) {
    const GridLayout all = GridLayout::make(1024, 1024, std::nullopt, 64, 256, fontSizes());
    EXPECT_EQ(all.width, 1024);
    // 1024 / 64 gives 16 intervals, and both ends carry a line, so 17.
    EXPECT_EQ(all.verticals.size(), 17u);
    EXPECT_EQ(all.horizontals.size(), 17u);
    EXPECT_TRUE(all.verticals[4].major);
    EXPECT_FALSE(all.verticals[5].major);
    EXPECT_EQ(labelOf(all, "0", false), nullptr) << "no y label at the top, where the x labels are";

    const GridLayout boxed = GridLayout::make(1024, 1024, LayerBox{100, 100, 356, 228}, 64, 256, fontSizes());
    // The box is 256 x 128, so filling a width of 1024 means a scale of 4 and a height of 512.
    EXPECT_EQ(boxed.width, 1024);
    EXPECT_EQ(boxed.height, 512);
    EXPECT_DOUBLE_EQ(boxed.scale, 4.0);
    ASSERT_FALSE(boxed.verticals.empty());
    // The first multiple of 64 at or beyond the box's left edge of 100 is 128, drawn at (128 -
    // 100) * 4 = 112.
    EXPECT_EQ(boxed.verticals.front().value, 128);
    EXPECT_EQ(boxed.verticals.front().at, 112);

    // This box starts at x 2000, wholly outside the picture, so there is nothing to lay out.
    EXPECT_THROW(GridLayout::make(1024, 1024, LayerBox{2000, 0, 2100, 10}, 64, 256, fontSizes()), LayerImage::Failure);
}

TEST(CanvasTest, ALabelTooWideForItsPlaceEndsInAnEllipsis) {
    Canvas canvas(400, 60, 255);
    const std::string ellipsis = "\u2026";
    struct Case {
        std::string text;
        double maxWidth;
        bool cut;
    };
    const Case cases[] = {
        {"pick", 200, false},
        {"a-rather-long-icon-slug-that-runs-on", 120, true},
        {"96,128,256,288  pick | Default", 90, true},
        {"x", 4, true},
        {"caf\u00e9 cr\u00e8me br\u00fbl\u00e9e", 70, true},
    };
    for (const Case& c : cases) {
        const std::string shown = canvas.fitted(c.text, Canvas::LabelStyle::regular, c.maxWidth);
        EXPECT_EQ(shown.ends_with(ellipsis), c.cut) << c.text << " -> " << shown;
        if (c.cut) {
            // The ellipsis alone is accepted even if it is wider than the space, as may happen
            // with a width of 4. In that case the kept part is empty and counts as a beginning of
            // any text.
            EXPECT_TRUE(shown == ellipsis ||
                        canvas.labelSize(shown, Canvas::LabelStyle::regular).first <= c.maxWidth)
                << shown;
            // Whole code points only: the beginning kept is a beginning of the text.
            const std::string kept = shown.substr(0, shown.size() - ellipsis.size());
            EXPECT_EQ(c.text.compare(0, kept.size(), kept), 0) << shown;
        } else {
            EXPECT_EQ(shown, c.text);
        }
    }
    // A drawn label keeps to its width.
    const Canvas::Rect box = canvas.label("a-rather-long-icon-slug-that-runs-on", 10, 10, Canvas::LabelStyle::regular,
                                          {1, 1, 1, 1}, 120);
    EXPECT_LE(box.width, 120);
    // The lower bound guards against cutting far more than needed, such as down to the ellipsis
    // alone.
    EXPECT_GT(box.width, 80);
}

TEST(LayerImageSheetsTest, ALongLabelStaysInItsCell) {
    const LayerImage white(64, LayerImage::Pixel{1, 1, 1, 1});
    const LayerImage sheet = LayerImage::sheet({{{"a-label-far-wider-than-its-cell-of-128", white}, {"b", white}}}, 128);
    sheet.write(test::outputPath("Layers") / "long-label.png");
    // The first label is cut to its cell (its box runs nearly to the cell's edge), and the second
    // cell shows its own small label and its image.
    const auto at = [&](int x, int y) { return static_cast<int>(std::lround(sheet.at(x, y)[0] * 255)); };
    // The second cell starts at x 128. Both label boxes read 85 at their top edge, while 40 pixels
    // into the second cell the image must still be white; a first label running on would cover it.
    EXPECT_EQ(at(110, 2), 85);
    EXPECT_EQ(at(128 + 2, 2), 85);
    EXPECT_EQ(at(128 + 40, 12), 255);
}
