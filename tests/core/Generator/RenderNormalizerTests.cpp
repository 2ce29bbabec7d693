/*
 * Feeds encoded pictures to RenderNormalizer::write and reads back what it leaves on disk. A PNG
 * that already has the requested side must come through byte for byte; other formats and sizes are
 * decoded, cropped to a centred square, scaled and encoded again as PNG. Pictures too far from
 * square, too large or unreadable must raise an ImageFailure and leave the destination alone. The
 * tests work in a TempDir and mostly reuse one destination path, so a later write in a test
 * replaces the earlier one.
 */
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestImages.hpp"
#include "TestSupport.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Generator/ImageFailure.hpp"
#include "core/Generator/RenderNormalizer.hpp"
#include "core/Image/ImageDecoder.hpp"
#include "core/Image/PNGCodec.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using test::pixelOf;

// Turns a refusal into its text so a test can compare the whole message. ImageFailure is the one
// type caught, so a StoreError leaves the helper and fails the test. An action that doesn't throw
// yields a marker that matches none of the expected messages.
std::string noImageText(const std::function<void()>& action) {
    try {
        action();
    } catch (const ImageFailure& failure) {
        EXPECT_EQ(failure.kind(), ImageFailure::Kind::noImage);
        return failure.description();
    }
    return "(no failure)";
}

// Blue with red bands of `band` pixels on the left and right (and top and bottom when `tall`).
Bitmap banded(std::int64_t w, std::int64_t h, std::int64_t band) {
    return test::makeBitmap(w, h, [=](std::int64_t x, std::int64_t y) -> std::uint32_t {
        // The top band rounds down and the bottom one up, so 1520 x 1536 paints rows 0 to 7 and
        // 1528 to 1535, just what a centred crop should remove.
        const bool edge = x < band || x >= w - band || (h > w && (y < (h - w) / 2 || y >= h - (h - w + 1) / 2));
        return edge ? 0xFF0000FFu : 0x0040E0FFu;
    });
}

TEST(RenderNormalizer, PassesARenderSizedPNGThroughByteForByte) {
    test::TempDir dir;
    test::PNGOptions tagged = test::pngOptions(2, 8);
    tagged.icc = test::iccProfile('\x11', 180);
    // One plain PNG and one with an ICC profile: comparing bytes instead of pixels shows that
    // neither the compression nor the profile is touched on the way.
    for (const std::string& bytes : {PNGCodec::encode(test::solidBitmap(1254, 1254, 0x336699FFu)),
                                     test::encodePNG(test::solidBitmap(1254, 1254, 0x336699FFu), tagged)}) {
        RenderNormalizer::write(bytes, dir / "image.png", 1254);
        EXPECT_EQ(test::readFile(dir / "image.png"), bytes);
    }
}

TEST(RenderNormalizer, ReencodesEveryOtherFormatAndSizeAsASquarePNG) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Bitmap flat = test::solidBitmap(1254, 1254, 0x336699FFu);
    const std::vector<Case> cases = {
        {"JPEG of the right size", test::encodeJPEG(flat)},
        {"WebP of the right size", test::encodeWebP(flat)},
        {"smaller PNG", PNGCodec::encode(test::solidBitmap(1024, 1024, 0x336699FFu))},
        {"smaller WebP", test::encodeWebP(test::solidBitmap(1024, 1024, 0x336699FFu), false)},
    };
    for (const Case& c : cases) {
        RenderNormalizer::write(c.bytes, dir / "image.png", 1254);
        const std::string written = test::readFile(dir / "image.png");
        // The first two cases already measure 1254 x 1254, so differing bytes here show that the
        // right size alone doesn't earn the pass-through; the format has to be PNG too.
        EXPECT_NE(written, c.bytes) << c.name;
        const DecodedImage image = ImageDecoder::decode(written);
        EXPECT_EQ(image.format, ImageFormat::png) << c.name;
        ASSERT_EQ(image.bitmap.width(), 1254) << c.name;
        ASSERT_EQ(image.bitmap.height(), 1254) << c.name;
        const std::uint32_t p = pixelOf(image.bitmap, 600, 600);
        // JPEG is lossy and may shift a channel by a few levels, hence the tolerance. Alpha is
        // compared exactly, because an opaque picture must stay opaque.
        EXPECT_NEAR(static_cast<int>(p >> 24), 0x33, 4) << c.name;
        EXPECT_NEAR(static_cast<int>(p >> 8 & 0xFF), 0x99, 4) << c.name;
        EXPECT_EQ(p & 0xFF, 0xFFu) << c.name;
    }
}

TEST(RenderNormalizer, CropsANearSquareToItsCentreBeforeScaling) {
    test::TempDir dir;
    struct Case {
        std::int64_t w, h;
    };
    // 1536 x 1520: 8 px cut from each side; 1537 x 1520 drops its odd pixel on the right;
    // 1520 x 1536 cuts top and bottom.
    for (const Case& c : std::vector<Case>{{1536, 1520}, {1537, 1520}, {1520, 1536}}) {
        const std::int64_t band = c.w > c.h ? (c.w - c.h) / 2 : 0;
        Bitmap picture = banded(c.w, c.h, band);
        if (c.w == 1537) {
            for (std::int64_t y = 0; y < c.h; ++y) {
                // 1537 - 1520 leaves 17 surplus columns: 8 go on the left and 9 on the right.
                // Columns 8 to 1527 stay, so column 1528 is painted red to prove that it is cut as
                // well.
                std::uint8_t* p = picture.pixel(c.w - 9, y); // the odd surplus column, counted with the right band
                p[0] = 0xFF, p[1] = 0, p[2] = 0;
            }
        }
        RenderNormalizer::write(PNGCodec::encode(picture), dir / "image.png", 1254);
        const DecodedImage image = ImageDecoder::decode(test::readFile(dir / "image.png"));
        ASSERT_EQ(image.bitmap.width(), 1254);
        ASSERT_EQ(image.bitmap.height(), 1254);
        // The outermost two pixels at each end are where a crop that is off by one, or scaling
        // that mixes in cropped pixels, would let red through.
        for (std::int64_t i : {0, 1, 627, 1252, 1253}) {
            for (auto [x, y] : std::vector<std::pair<std::int64_t, std::int64_t>>{{i, 627}, {627, i}}) {
                const std::uint32_t p = pixelOf(image.bitmap, x, y);
                EXPECT_LE(p >> 24, 8u) << c.w << "x" << c.h << " at " << x << "," << y; // no red band left
                EXPECT_GE(p >> 8 & 0xFF, 0xD8u) << c.w << "x" << c.h;
            }
        }
    }
}

TEST(RenderNormalizer, RefusesWhatIsNoSquareImageAndWritesNothing) {
    test::TempDir dir;
    test::writeFile(dir / "image.png", "the old render");
    struct Case {
        std::string bytes;
        std::string message;
    };
    std::string huge = PNGCodec::encode(test::solidBitmap(8, 8, 0xFFFFFFFFu));
    // A PNG header stores width at bytes 16 to 19 and height at bytes 20 to 23, high byte first.
    // Setting the two low bytes to 0x2328 declares 9000, while the pixel data still belongs to an
    // 8 x 8 picture, so the expected message rests on the declared size.
    huge[18] = 0x23, huge[19] = 0x28, huge[22] = 0x23, huge[23] = 0x28; // declares 9000 x 9000
    // 1024 x 1045 is a near miss: 21 px too many is about 2.05 % of the shorter side.
    const std::vector<Case> cases = {
        {PNGCodec::encode(test::solidBitmap(1536, 1024, 0xFFFFFFFFu)),
         "the image API returned a 1536x1024 image, not a square one"},
        {PNGCodec::encode(test::solidBitmap(1024, 1045, 0xFFFFFFFFu)),
         "the image API returned a 1024x1045 image, not a square one"},
        {"{\"error\":\"no\"}", "the image API returned a file that isn't a readable image"},
        {"", "the image API returned a file that isn't a readable image"},
        {huge, "the image API returned a 9000x9000 image, larger than 8192 px a side"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(noImageText([&] { RenderNormalizer::write(c.bytes, dir / "image.png", 1254); }), c.message);
        // Checked after each refusal, so the case that damages the old file is the one that fails.
        EXPECT_EQ(test::readFile(dir / "image.png"), "the old render");
    }
    // Exactly 2 % passes.
    EXPECT_NO_THROW(RenderNormalizer::write(PNGCodec::encode(test::solidBitmap(1024, 1040, 0xFFFFFFFFu)),
                                            dir / "image.png", 1254));
}

TEST(RenderNormalizer, GreyIsRedrawnInSRGBAndATaggedImageKeepsItsSpace) {
    test::TempDir dir;
    test::PNGOptions grey = test::pngOptions(0, 8);
    grey.gamma = 45455;
    RenderNormalizer::write(test::encodePNG(test::solidBitmap(100, 100, 0x808080FFu), grey), dir / "grey.png", 64);
    const DecodedImage g = ImageDecoder::decode(test::readFile(dir / "grey.png"));
    // A side of 64 asked of a 100 px picture forces the redraw. The result is no longer a grey
    // image and carries no colour tag, yet the value 0x80 must survive in all three channels.
    EXPECT_FALSE(g.grey);
    EXPECT_TRUE(g.colour.empty());
    EXPECT_EQ(pixelOf(g.bitmap, 30, 30), 0x808080FFu);

    test::PNGOptions wide = test::pngOptions(6, 8);
    wide.icc = test::iccProfile('\x5A', 500);
    RenderNormalizer::write(test::encodePNG(test::solidBitmap(100, 100, 0x20FF40FFu), wide), dir / "wide.png", 64);
    const DecodedImage w = ImageDecoder::decode(test::readFile(dir / "wide.png"));
    // The profile has to travel with the pixels: the same numbers under another colour space would
    // show as different colours.
    EXPECT_EQ(w.colour.icc, wide.icc);
    EXPECT_EQ(pixelOf(w.bitmap, 30, 30), 0x20FF40FFu);

    const std::string profile = test::iccProfile('\x33', 300);
    RenderNormalizer::write(test::encodeJPEG(test::solidBitmap(80, 80, 0x20FF40FFu), 95, false, profile),
                            dir / "jpeg.png", 64);
    EXPECT_EQ(ImageDecoder::decode(test::readFile(dir / "jpeg.png")).colour.icc, profile);
}

TEST(RenderNormalizer, AFailedWriteKeepsWhatWasThere) {
    test::TempDir dir;
    // A directory with something in it occupies the destination path, so a file can't take its
    // place and both write routes must fail.
    fs::create_directories(dir / "image.png" / "kept");
    // A JPEG of 70 px has to be encoded again for a side of 64, so its write error arrives wrapped
    // in an ImageFailure. The 64 px PNG further down takes the pass-through instead.
    const std::string jpeg = test::encodeJPEG(test::solidBitmap(70, 70, 0x808080FFu));
    const std::string text = noImageText([&] { RenderNormalizer::write(jpeg, dir / "image.png", 64); });
    EXPECT_EQ(text, "cannot write the render: cannot write " + (dir / "image.png").string());
    EXPECT_TRUE(fs::is_directory(dir / "image.png" / "kept"));
    // The pass-through write fails with the file-system error as it comes.
    const std::string png = PNGCodec::encode(test::solidBitmap(64, 64, 0x808080FFu));
    EXPECT_THROW(RenderNormalizer::write(png, dir / "image.png", 64), StoreError);
}

} // namespace
} // namespace korvanta
