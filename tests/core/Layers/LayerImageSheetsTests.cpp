/*
 * Draws labels, thumbnail sheets, grid overlays, zooms and crop pages, finds outline boxes, and
 * checks single pixels against positions worked out by hand. The inputs are flat colours or
 * coordinate pictures, so a sampled byte tells which source pixel landed there. Label boxes over
 * white are recognised by the grey level 85, empty background by 128. Sheets are also saved for
 * viewing, but no check reads the saved files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "TestSupport.hpp"
#include "core/Layers/Canvas.hpp"
#include "core/Layers/LayerImage.hpp"

using namespace korvanta;

namespace {

// Gives a fixed text when nothing is thrown, so a missing failure shows as a mismatch.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const LayerImage::Failure& failure) {
        return failure.description();
    }
    return "(no failure)";
}

// Keeps a drawn sheet in the build tree's test output folder, for a person to look at.
void keep(const LayerImage& sheet, const std::string& name) { sheet.write(test::outputPath("Layers") / (name + ".png")); }

int byte(const LayerImage& image, int x, int y, int channel) {
    return static_cast<int>(std::lround(image.at(x, y)[static_cast<std::size_t>(channel)] * 255.0f));
}

bool grey(const LayerImage& image, int x, int y, int level) {
    return byte(image, x, y, 0) == level && byte(image, x, y, 1) == level && byte(image, x, y, 2) == level;
}

LayerImage solid(int width, int height, float r, float g, float b) {
    return LayerImage(width, height, LayerImage::Pixel{r, g, b, 1});
}

// Every pixel's colour tells its place: red = x / width, green = y / height.
LayerImage coordinates(int side) {
    // Dividing by 255 makes a byte read back equal to the coordinate: column 30 has red 30. This
    // holds up to a side of 256; in a larger picture the values pass 1.
    LayerImage image(side, LayerImage::Pixel{0, 0, 0, 1});
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            image.set(x, y, {static_cast<float>(x) / 255.0f, static_cast<float>(y) / 255.0f, 0.5f, 1});
        }
    }
    return image;
}

} // namespace

TEST(CanvasTest, LabelBoxesFollowTheTextMetrics) {
    ASSERT_FALSE(Canvas::fontPath().empty());
    Canvas canvas(300, 100, 255);
    const Canvas::TextMetrics regular = canvas.measure("pick 42", 14);
    EXPECT_GT(regular.width, 30);
    EXPECT_GT(regular.ascent, 10);
    EXPECT_GT(regular.descent, 2);
    Canvas::Rect box = canvas.label("pick 42", 10, 20, Canvas::LabelStyle::regular, {1, 1, 1, 1});
    // The regular style adds 12 to the text width and 6 to its height, the small style 10 and 5.
    // The text size comes from measure(), so these checks hold for whichever font is found.
    EXPECT_DOUBLE_EQ(box.width, regular.width + 12);
    EXPECT_DOUBLE_EQ(box.height, regular.ascent + regular.descent + 6);
    const Canvas::TextMetrics small = canvas.measure("pick 42", 12);
    Canvas::Rect smallBox = canvas.label("pick 42", 10, 60, Canvas::LabelStyle::small, {1, 1, 1, 1});
    EXPECT_DOUBLE_EQ(smallBox.width, small.width + 10);
    EXPECT_DOUBLE_EQ(smallBox.height, small.ascent + small.descent + 5);
    EXPECT_LT(small.width, regular.width);

    LayerImage sheet = canvas.finish();
    keep(sheet, "canvas-labels");
    // The padding left of the text is the box: black at two thirds over white.
    EXPECT_TRUE(grey(sheet, 12, 25, 85));
    // The box starts at x = 10, so column 9 is still the white sheet.
    EXPECT_TRUE(grey(sheet, 9, 25, 255));
    // The text itself is white inside the box.
    int white = 0;
    for (int y = 20; y < 20 + static_cast<int>(box.height); ++y) {
        // Skips the 6 pixels of padding at each side, so the white pixels counted lie where the
        // text is.
        for (int x = 16; x < 10 + static_cast<int>(box.width) - 6; ++x) {
            white += grey(sheet, x, y, 255) ? 1 : 0;
        }
    }
    EXPECT_GT(white, 20);
    EXPECT_EQ(failureOf([] { Canvas(0, 10, 128); }), "cannot make a 0x10 sheet");
    EXPECT_EQ(failureOf([] { Canvas(100000, 100000, 128); }), "cannot make a 100000x100000 sheet");
}

TEST(LayerImageSheetsTest, ThumbnailSheetSizesAndPlaces) {
    LayerImage a = solid(100, 50, 1, 0, 0);
    LayerImage b = solid(50, 100, 0, 1, 0);
    LayerImage c = solid(80, 80, 0, 0, 1);
    LayerImage d = coordinates(64);
    LayerImage sheet = LayerImage::sheet({{{"a", a}, {"b", b}, {"c", c}}, {{"d", d}}}, 256);
    keep(sheet, "thumbnails");
    // The longest row has three cells, so the width is 3 × 256 = 768; two rows make 512.
    EXPECT_EQ(sheet.width(), 768);
    EXPECT_EQ(sheet.height(), 512);
    // The 100 × 50 image fills 256 × 128 at (0, 64) of its cell.
    for (auto [x, y] : {std::pair{200, 64}, std::pair{255, 191}, std::pair{128, 128}}) {
        EXPECT_EQ(byte(sheet, x, y, 0), 255) << x << "," << y;
        EXPECT_EQ(byte(sheet, x, y, 1), 0) << x << "," << y;
    }
    EXPECT_TRUE(grey(sheet, 200, 62, 128));
    EXPECT_TRUE(grey(sheet, 200, 193, 128));
    // The tall one stands in the middle of the second cell.
    EXPECT_EQ(byte(sheet, 256 + 128, 200, 1), 255);
    // The picture is 256 × 50 / 100 = 128 columns wide and starts at 256 + 64 = 320, so column 316
    // is still background.
    EXPECT_TRUE(grey(sheet, 256 + 60, 200, 128));
    // Row two's last two cells stay grey.
    EXPECT_TRUE(grey(sheet, 256 + 128, 256 + 128, 128));
    EXPECT_TRUE(grey(sheet, 767, 511, 128));
    // Every item has its label box at its cell's corner, an empty label too.
    LayerImage unnamed = LayerImage::sheet({{{"", solid(10, 10, 1, 1, 1)}}}, 64);
    // The white picture fills the cell, so without a label box this pixel would be 255.
    EXPECT_TRUE(grey(unnamed, 2, 2, 85));
    // No rows at all still give a sheet one cell wide.
    EXPECT_EQ(LayerImage::sheet({}, 32).width(), 32);
    EXPECT_EQ(failureOf([] { LayerImage::sheet({}, 0); }), "a sheet cell must be at least 1, not 0");
}

TEST(LayerImageSheetsTest, GridOverlayLinesAndLabels) {
    LayerImage white = solid(1024, 1024, 1, 1, 1);
    LayerImage every = white.gridOverlay(64, 256, std::nullopt);
    keep(every, "grid-64");
    ASSERT_EQ(every.width(), 1024);
    ASSERT_EQ(every.height(), 1024);
    // Lines at every multiple of 64: a major line is yellow, a minor one a light grey.
    EXPECT_EQ(byte(every, 256, 700, 2), std::lround(255 * 0.2));
    EXPECT_EQ(byte(every, 257, 700, 0), std::lround(255 * 0.55));
    EXPECT_EQ(byte(every, 320, 700, 0), 255);
    EXPECT_EQ(byte(every, 321, 700, 0), std::lround(255 * 0.75));
    EXPECT_EQ(byte(every, 300, 700, 0), 255);
    // Lines 64 apart are all labelled (x at the top, y on the left), except y = 0.
    for (int x : {0, 64, 320, 960}) {
        EXPECT_TRUE(grey(every, x + 3, 4, 85)) << x;
    }
    for (int y : {64, 320, 960}) {
        EXPECT_TRUE(grey(every, 3, y + 4, 85)) << y;
    }

    LayerImage sparse = white.gridOverlay(32, 256, std::nullopt);
    keep(sparse, "grid-32");
    for (int x : {0, 256, 512, 768}) {
        EXPECT_TRUE(grey(sparse, x + 3, 4, 85)) << x;
    }
    for (int x : {32, 64, 320, 960}) {
        EXPECT_FALSE(grey(sparse, x + 3, 4, 85)) << x;
    }
    // 992 is a multiple of 32 but not of 256, so the last line must have no label.
    for (int y : {256, 768, 1024 - 32}) {
        EXPECT_EQ(grey(sparse, 3, y + 4, 85), y % 256 == 0) << y;
    }
    EXPECT_FALSE(grey(sparse, 3, 64 + 4, 85));

    // The box is 256 × 128 and is enlarged 4 times, to 1024 × 512. Lines stay at multiples of 64
    // in image coordinates, so the first one does not fall on the box's own corner.
    LayerImage boxed = white.gridOverlay(64, 256, LayerBox{100, 100, 356, 228});
    keep(boxed, "grid-box");
    keep(coordinates(1024).gridOverlay(64, 256, LayerBox{100, 100, 356, 228}), "grid-box-picture");
    EXPECT_EQ(boxed.width(), 1024);
    EXPECT_EQ(boxed.height(), 512);
    // x = 128 is the first line, at X = 4 × (128 − 100) = 112; labelled since 4 × 64 ≥ 50.
    EXPECT_EQ(byte(boxed, 112, 300, 2), 255);
    EXPECT_EQ(byte(boxed, 113, 300, 2), std::lround(255 * 0.75));
    EXPECT_EQ(byte(boxed, 4 * (256 - 100), 300, 2), std::lround(255 * 0.2));
    EXPECT_TRUE(grey(boxed, 112 + 3, 4, 85));
    EXPECT_TRUE(grey(boxed, 100, 4, 255));

    EXPECT_EQ(failureOf([&] { white.gridOverlay(0, 256, std::nullopt); }), "a grid step must be at least 1, not 0");
    EXPECT_EQ(failureOf([&] { white.gridOverlay(8, -1, std::nullopt); }),
              "a grid label spacing must be at least 1, not -1");
    EXPECT_EQ(failureOf([&] { white.gridOverlay(8, 8, LayerBox{2000, 0, 2100, 10}); }),
              "the box [2000, 0, 2100, 10] misses the 1024x1024 image");
}

TEST(LayerImageSheetsTest, PixelZoom) {
    LayerImage picture = coordinates(64);
    LayerImage other = coordinates(128); // resized to the first image's size
    // The box is 32 pixels wide, so a panel of 256 enlarges it 8 times, to 256 × 128. Three panels
    // and two gaps of 8 give 3 × 256 + 2 × 8 = 784, and a panel starts 264 columns after the one
    // before.
    LayerImage zoom = LayerImage::zoom({{"pick", picture}, {"render", picture}, {"big", other}}, LayerBox{10, 10, 42, 26}, 256);
    keep(zoom, "zoom");
    EXPECT_EQ(zoom.width(), 784);
    EXPECT_EQ(zoom.height(), 128);
    // Factor 8: image pixel (30, 20) covers panel pixels 160..167, 80..87, in every panel.
    for (int panel : {0, 1}) {
        int left = panel * 264;
        EXPECT_EQ(byte(zoom, left + 160, 80, 0), 30);
        EXPECT_EQ(byte(zoom, left + 167, 87, 1), 20);
        EXPECT_EQ(byte(zoom, left + 168, 87, 0), 31);
    }
    EXPECT_TRUE(grey(zoom, 258, 100, 128)); // the gap

    // The 16 pixel box is drawn at factor 4. What lies outside the image stays grey and keeps its
    // room, unlike cropping, which shrinks the box. Panel pixel (16, 60) is image column −4 + 4 =
    // 0 and row −4 + 15 = 11.
    LayerImage edge = LayerImage::zoom({{"pick", picture}}, LayerBox{-4, -4, 12, 12}, 64);
    EXPECT_EQ(edge.width(), 64);
    EXPECT_TRUE(grey(edge, 10, 60, 128));  // left of the image
    EXPECT_EQ(byte(edge, 16, 60, 1), 11);  // image column 0, row 11
    EXPECT_EQ(failureOf([] { LayerImage::zoom({}, LayerBox{0, 0, 4, 4}, 64); }), "a zoom needs an image");
    EXPECT_EQ(failureOf([&] { LayerImage::zoom({{"p", picture}}, LayerBox{100, 100, 120, 120}, 64); }),
              "the box [100, 100, 120, 120] misses the 64x64 image");
    // A box without width has its own message here, while cropped() reports such a box as a miss.
    EXPECT_EQ(failureOf([&] { LayerImage::zoom({{"p", picture}}, LayerBox{10, 10, 10, 20}, 64); }),
              "the box [10, 10, 10, 20] is empty");
    EXPECT_EQ(failureOf([&] { LayerImage::zoom({{"p", picture}}, LayerBox{0, 0, 1, 1}, 2000000000); }),
              "cannot make a 2000000000x2000000000 sheet");
}

TEST(LayerImageSheetsTest, OutlineBoxes) {
    const int side = 1024;
    LayerImage::Mask empty(static_cast<std::size_t>(side * side), 0);
    EXPECT_TRUE(LayerImage::outlineBoxes(empty, empty, side, 160, 16).empty());

    struct Case {
        int minX, minY;
        LayerBox box;
    };
    // Cells of 160 start at the first marked column and row, not at multiples of 160; they then
    // grow by the margin of 16 and are cut at the image edge. For x = 300 that gives 300 − 16 =
    // 284 and 300 + 160 + 16 = 476. For x = 984 the right side would be 1160 and becomes 1024.
    for (Case c : {Case{300, 200, {284, 184, 476, 376}}, Case{5, 900, {0, 884, 181, 1024}}, Case{984, 0, {968, 0, 1024, 176}}}) {
        LayerImage::Mask square = empty;
        for (int y = c.minY; y < c.minY + 40; ++y) {
            for (int x = c.minX; x < c.minX + 40; ++x) {
                square[static_cast<std::size_t>(y * side + x)] = 1;
            }
        }
        EXPECT_EQ(LayerImage::outlineBoxes(square, empty, side, 160, 16), std::vector<LayerBox>{c.box});
        // Hidden outline pixels do not count: with all but 7 hidden, the cell is dropped.
        LayerImage::Mask hidden = square;
        // Clearing 7 pixels of the top row in the second mask leaves just those visible, too few
        // for the cell to be reported.
        for (int x = c.minX; x < c.minX + 7; ++x) {
            hidden[static_cast<std::size_t>(c.minY * side + x)] = 0;
        }
        EXPECT_TRUE(LayerImage::outlineBoxes(square, hidden, side, 160, 16).empty());
    }
    // A long bar spreads over several cells, in key order.
    LayerImage::Mask bar = empty;
    for (int y = 100; y < 104; ++y) {
        for (int x = 100; x < 500; ++x) {
            bar[static_cast<std::size_t>(y * side + x)] = 1;
        }
    }
    // The bar covers columns 100 to 499, so the cells begin at 100, 260 and 420. The last keeps
    // its full width and ends at 580, past the bar.
    std::vector<LayerBox> boxes = LayerImage::outlineBoxes(bar, empty, side, 160, 0);
    EXPECT_EQ(boxes, (std::vector<LayerBox>{{100, 100, 260, 260}, {260, 100, 420, 260}, {420, 100, 580, 260}}));
    EXPECT_EQ(failureOf([&] { LayerImage::outlineBoxes(bar, empty, side, 0, 0); }), "an outline cell must be at least 1, not 0");
    EXPECT_EQ(failureOf([&] { LayerImage::outlineBoxes(bar, LayerImage::Mask(3), side, 160, 0); }),
              "the masks are not 1024x1024");
}

TEST(LayerImageSheetsTest, CropSheetPages) {
    LayerImage pick = coordinates(256);
    LayerImage render = solid(128, 128, 0.9f, 0.9f, 0.2f);
    std::vector<LayerBox> boxes;
    for (int i = 0; i < 13; ++i) {
        boxes.push_back(LayerBox{i * 16, i * 8, i * 16 + 40, i * 8 + 30});
    }
    boxes[12] = LayerBox{-10, 250, 30, 270}; // partly outside: shifted right, drawn from the top
    // Three columns and two rows hold 6 boxes, so 13 boxes make pages of 6, 6 and 1.
    std::vector<LayerImage> pages = LayerImage::cropSheets({{"pick", pick}, {"render", render}}, boxes, 3, 2);
    ASSERT_EQ(pages.size(), 3u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        keep(pages[i], "crops-" + std::to_string(i + 1));
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
    }
    // Two crops of 40 with 4 between them and 12 before the next cell: 40 + 4 + 40 + 12 = 96. The
    // height also reserves 40, although the boxes are at most 30 high, plus 20 above the crop and
    // 12 below. A page leaves off the gap after its last cell, hence the − 12 in the checks.
    const int cellWidth = 44 * 2 + 8;
    const int cellHeight = 40 + 32;
    EXPECT_EQ(pages[0].width(), 3 * cellWidth - 12);
    EXPECT_EQ(pages[0].height(), 2 * cellHeight - 12);
    EXPECT_EQ(pages[2].width(), cellWidth - 12);
    EXPECT_EQ(pages[2].height(), cellHeight - 12);
    // Box 4 (second row, second column) = [64, 32, 104, 62]: its pick crop starts at (cell x, cell y + 20).
    EXPECT_EQ(byte(pages[0], cellWidth + 5, cellHeight + 20 + 7, 0), 64 + 5);
    EXPECT_EQ(byte(pages[0], cellWidth + 5, cellHeight + 20 + 7, 1), 32 + 7);
    EXPECT_EQ(byte(pages[0], cellWidth + 44 + 5, cellHeight + 20 + 7, 2), std::lround(0.2f * 255));
    // The last box begins 10 columns left of the image: the crop is shifted right by 10.
    EXPECT_TRUE(grey(pages[2], 5, 25, 128));
    // Crop column 10 holds image column 0, and image row 250 is the crop's first row, 20 below the
    // cell's corner.
    EXPECT_EQ(byte(pages[2], 10, 20, 0), 0);
    EXPECT_EQ(byte(pages[2], 10, 20, 1), 250);
    // Without images or without boxes there are no pages, and that is not a failure.
    EXPECT_TRUE(LayerImage::cropSheets({}, boxes, 3, 2).empty());
    EXPECT_TRUE(LayerImage::cropSheets({{"pick", pick}}, {}, 3, 2).empty());
    EXPECT_EQ(failureOf([&] { LayerImage::cropSheets({{"pick", pick}}, boxes, 0, 2); }),
              "a crop sheet's column count must be at least 1, not 0");
    EXPECT_EQ(failureOf([&] { LayerImage::cropSheets({{"pick", pick}}, {LayerBox{300, 300, 310, 310}}, 1, 1); }),
              "the box [300, 300, 310, 310] misses the 256x256 image");
}
