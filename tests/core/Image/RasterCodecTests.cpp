/*
 * Checks that PNG, JPEG and WebP bytes are recognised, decoded to straight RGBA and refused with
 * the right kind of error. The decoding tests encode a small bitmap with a test helper or
 * PNGCodec, decode it through ImageDecoder and compare pixels packed as 0xRRGGBBAA. Lossless paths
 * must match bit for bit, lossy ones within a few steps per channel. For failures, decodeFailure
 * turns a RasterError into a comparable value, and withDeclaredSize patches the header of a real
 * encoding so that size limits can be tried on tiny data.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestImages.hpp"
#include "core/Image/ImageDecoder.hpp"
#include "core/Image/ImageFormat.hpp"
#include "core/Image/PNGCodec.hpp"
#include "core/Image/RasterError.hpp"

namespace korvanta {
namespace {

using test::encodeJPEG;
using test::encodePNG;
using test::encodeWebP;
using test::makeBitmap;
using test::pixelOf;

// A small picture with every kind of pixel: opaque colours, half and fully transparent ones.
Bitmap sample() {
    return makeBitmap(7, 5, [](std::int64_t x, std::int64_t y) -> std::uint32_t {
        if (y == 0) {
            // The step lands in the green byte and reaches 6 * 0x20 = 0xC0 at x = 6, so it never
            // carries into red.
            return 0xFF000080u + static_cast<std::uint32_t>(x) * 0x00200000u; // red, half clear
        }
        if (y == 4) {
            return 0x00000000u;
        }
        // The products stay below 256 (6 * 36 = 216, 3 * 60 = 180), so neither spills into the
        // next byte. With the other rows that makes 29 distinct pixels, few enough for a palette
        // PNG.
        return (static_cast<std::uint32_t>(x * 36) << 24) | (static_cast<std::uint32_t>(y * 60) << 16) | 0x3000FFu;
    });
}

// How decoding fails; nothing when it decodes.
std::optional<RasterError::Kind> decodeFailure(const std::string& bytes, std::int64_t maxSide = ImageDecoder::maxSide) {
    // Only RasterError is caught; another exception type escapes and fails the calling test
    // instead of being taken for a decoding result.
    try {
        ImageDecoder::decode(bytes, maxSide);
    } catch (const RasterError& error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST(ImageFormat, TellsFormatsByTheirLeadingBytesOnly) {
    struct Case {
        std::string bytes;
        std::optional<ImageFormat> format;
    };
    // Strings holding NUL bytes need the explicit length, or they would end at the first NUL. The
    // WAVE case shares the RIFF container with WebP, so bytes 8 to 11 must decide, and seven bytes
    // of the eight-byte PNG signature are not enough.
    const std::vector<Case> cases = {
        {std::string("\x89PNG\r\n\x1a\n", 8) + "rest", ImageFormat::png},
        {std::string("\xFF\xD8\xFF\xE0", 4), ImageFormat::jpeg},
        {std::string("RIFF\x10\0\0\0WEBPVP8L", 16), ImageFormat::webp},
        {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), std::nullopt},
        {std::string("\x89PNG\r\n\x1a", 7), std::nullopt},
        {"GIF89a", std::nullopt},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sniffImageFormat(c.bytes), c.format) << c.bytes;
    }
    EXPECT_EQ(imageMediaType(ImageFormat::png), "image/png");
    EXPECT_EQ(imageMediaType(ImageFormat::jpeg), "image/jpeg");
    EXPECT_EQ(imageMediaType(ImageFormat::webp), "image/webp");
}

TEST(PNGCodec, EncodesAndDecodesEveryPixelExactly) {
    const Bitmap picture = sample();
    const std::string bytes = PNGCodec::encode(picture);
    const DecodedImage decoded = ImageDecoder::decode(bytes);
    EXPECT_EQ(decoded.format, ImageFormat::png);
    EXPECT_FALSE(decoded.grey);
    EXPECT_TRUE(decoded.colour.empty());
    // Equality covers the half-clear row too, so a decoder that handed back premultiplied colour
    // would fail here.
    EXPECT_EQ(decoded.bitmap, picture);
    // A premultiplied bitmap is written straight.
    EXPECT_EQ(ImageDecoder::decode(PNGCodec::encode(picture.premultiplied())).bitmap, picture.premultiplied().straight());
}

TEST(PNGCodec, ReadsEveryColourTypeAndDepthAsStraightRGBA) {
    const Bitmap opaque = makeBitmap(9, 6, [](std::int64_t x, std::int64_t y) -> std::uint32_t {
        return (static_cast<std::uint32_t>(x * 28) << 24) | (static_cast<std::uint32_t>(y * 50) << 16) | 0x7700FFu;
    });
    const Bitmap grey = makeBitmap(9, 6, [](std::int64_t x, std::int64_t y) -> std::uint32_t {
        // The largest value is 8 * 20 + 5 * 9 = 205, so v fits one byte and the shifts below copy
        // it cleanly into three channels. Row 0 is part clear, the rest opaque.
        const auto v = static_cast<std::uint32_t>(x * 20 + y * 9);
        return v << 24 | v << 16 | v << 8 | (y == 0 ? 0x40u : 0xFFu);
    });
    struct Case {
        const char* name;
        Bitmap input;
        test::PNGOptions options;
        Bitmap expected;
        bool grey;
    };
    // Colour type 0 is written here without alpha, so its cases need a source whose row 0 is
    // opaque; otherwise the expected bitmap could not come back.
    Bitmap greyOpaque = grey;
    for (std::int64_t x = 0; x < 9; ++x) {
        greyOpaque.pixel(x, 0)[3] = 255;
    }
    // The numbers are PNG colour types: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA. The
    // 16-bit cases must come back as the same 8-bit pixels. At 7 x 5 the interlaced picture has
    // pixels in all seven Adam7 passes, the second starting at column 4 and the third at row 4.
    const std::vector<Case> cases = {
        {"RGB", opaque, test::pngOptions(2, 8), opaque, false},
        {"RGB 16-bit", opaque, test::pngOptions(2, 16), opaque, false},
        {"RGBA 16-bit interlaced", sample(), test::pngOptions(6, 16, true), sample(), false},
        {"RGBA interlaced", sample(), test::pngOptions(6, 8, true), sample(), false},
        {"palette with tRNS", sample(), test::pngOptions(3, 8), sample(), false},
        {"grey", greyOpaque, test::pngOptions(0, 8), greyOpaque, true},
        {"grey 16-bit", greyOpaque, test::pngOptions(0, 16), greyOpaque, true},
        {"grey with alpha", grey, test::pngOptions(4, 8), grey, true},
    };
    for (const Case& c : cases) {
        const DecodedImage decoded = ImageDecoder::decode(encodePNG(c.input, c.options));
        EXPECT_EQ(decoded.bitmap, c.expected) << c.name;
        EXPECT_EQ(decoded.grey, c.grey) << c.name;
    }
}

TEST(PNGCodec, KeepsTheColourChunksOfRGBSourcesOnly) {
    const std::string profile = test::iccProfile('\x42', 300);
    test::PNGOptions tagged = test::pngOptions(2, 8);
    tagged.icc = profile;
    tagged.gamma = 45455;
    const DecodedImage rgb = ImageDecoder::decode(encodePNG(sample(), tagged));
    // This has to be an ASSERT: the next line dereferences the optional.
    ASSERT_TRUE(rgb.colour.icc.has_value());
    EXPECT_EQ(*rgb.colour.icc, profile);
    EXPECT_EQ(rgb.colour.iccName, "test profile");
    EXPECT_EQ(rgb.colour.gamma, 45455u);

    // Encoding again carries them over unchanged.
    const DecodedImage again = ImageDecoder::decode(PNGCodec::encode(rgb.bitmap, rgb.colour));
    EXPECT_EQ(again.colour, rgb.colour);

    test::PNGOptions srgb = test::pngOptions(6, 8);
    srgb.srgb = true;
    EXPECT_EQ(ImageDecoder::decode(encodePNG(sample(), srgb)).colour.srgbIntent, 0);

    test::PNGOptions greyTagged = test::pngOptions(0, 8);
    greyTagged.gamma = 45455;
    // The same gamma that survives in an RGB file is dropped here, because the source's colour
    // type is grey.
    const DecodedImage grey = ImageDecoder::decode(encodePNG(sample(), greyTagged));
    EXPECT_TRUE(grey.grey);
    EXPECT_TRUE(grey.colour.empty());
}

TEST(JPEGDecoder, ReadsColourAndGreyWithTheirProfiles) {
    const Bitmap flat = test::solidBitmap(24, 16, 0x3366CCFFu);
    const std::string profile = test::iccProfile('\x07', 200);
    const DecodedImage colour = ImageDecoder::decode(encodeJPEG(flat, 95, false, profile));
    EXPECT_EQ(colour.format, ImageFormat::jpeg);
    ASSERT_EQ(colour.bitmap.width(), 24);
    ASSERT_EQ(colour.bitmap.height(), 16);
    EXPECT_FALSE(colour.grey);
    EXPECT_EQ(colour.colour.icc, profile);
    const std::uint32_t p = pixelOf(colour.bitmap, 10, 7);
    // The shift binds tighter than the mask, so p >> 16 & 0xFF takes the green byte. JPEG is lossy
    // even on a flat picture, hence the tolerance of 3; alpha is not stored and must be exactly
    // 255.
    EXPECT_NEAR(static_cast<int>(p >> 24), 0x33, 3);
    EXPECT_NEAR(static_cast<int>(p >> 16 & 0xFF), 0x66, 3);
    EXPECT_NEAR(static_cast<int>(p >> 8 & 0xFF), 0xCC, 3);
    EXPECT_EQ(p & 0xFF, 0xFFu);

    const DecodedImage grey = ImageDecoder::decode(encodeJPEG(flat, 95, true));
    EXPECT_TRUE(grey.grey);
    const std::uint32_t g = pixelOf(grey.bitmap, 3, 3);
    // The expected grey is the red byte of the input, 0x33 or 51, not a weighted brightness of the
    // three channels, which would be near 98. The three decoded channels must agree exactly,
    // whatever the loss.
    EXPECT_NEAR(static_cast<int>(g >> 24), 0x33, 2);
    EXPECT_EQ(g >> 24, g >> 16 & 0xFF);
    EXPECT_EQ(g >> 24, g >> 8 & 0xFF);
    EXPECT_EQ(g & 0xFF, 0xFFu);
}

TEST(WebPDecoder, ReadsLosslessExactlyAndLossyClosely) {
    const DecodedImage lossless = ImageDecoder::decode(encodeWebP(sample(), true));
    EXPECT_EQ(lossless.format, ImageFormat::webp);
    // Lossless WebP may change the colour of fully transparent pixels; everything else is exact.
    for (std::int64_t y = 0; y < 5; ++y) {
        for (std::int64_t x = 0; x < 7; ++x) {
            const std::uint32_t want = pixelOf(sample(), x, y);
            const std::uint32_t got = pixelOf(lossless.bitmap, x, y);
            if ((want & 0xFF) == 0) {
                EXPECT_EQ(got & 0xFF, 0u);
            } else {
                EXPECT_EQ(got, want) << x << "," << y;
            }
        }
    }
    const DecodedImage lossy = ImageDecoder::decode(encodeWebP(test::solidBitmap(32, 32, 0x20C040FFu), false));
    const std::uint32_t p = pixelOf(lossy.bitmap, 16, 16);
    // Only green and alpha are compared for the lossy picture, at a point well inside it.
    EXPECT_NEAR(static_cast<int>(p >> 16 & 0xFF), 0xC0, 6);
    EXPECT_EQ(p & 0xFF, 0xFFu);
}

// Rewrites the declared size of an encoded image in place.
std::string withDeclaredSize(std::string bytes, ImageFormat format, std::uint32_t width, std::uint32_t height) {
    // Writes big-endian as PNG needs: 9000 is 0x2328 and becomes 00 00 23 28. The bytes parameter
    // is a copy, so the caller's string stays as it was.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
        }
    };
    switch (format) {
    case ImageFormat::png:
        // Eight signature bytes, a four-byte chunk length and the four letters IHDR put the width
        // at 16 and the height at 20. The chunk's checksum is not updated, so a too-large size has
        // to be reported ahead of a checksum error.
        put32(16, width);
        put32(20, height);
        break;
    case ImageFormat::jpeg:
        // Looks for the baseline frame header, FF C0, after the two-byte start marker. Marker,
        // length and precision take five bytes, then come 16-bit height and width, in that order.
        // The loop bound keeps bytes[i + 8] in range; without a match the bytes return unchanged.
        for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
            if (static_cast<unsigned char>(bytes[i]) == 0xFF && static_cast<unsigned char>(bytes[i + 1]) == 0xC0) {
                bytes[i + 5] = static_cast<char>(height >> 8);
                bytes[i + 6] = static_cast<char>(height);
                bytes[i + 7] = static_cast<char>(width >> 8);
                bytes[i + 8] = static_cast<char>(width);
                break;
            }
        }
        break;
    case ImageFormat::webp: {
        // A lossless stream: signature byte 0x2F, then 14 bits each of width - 1 and height - 1.
        const std::size_t at = 21;
        // The top four bits of the last byte are not part of the size and are carried over. For
        // 9000 x 16 the size bits are 8999 + (15 << 14) = 0x3E327, stored low byte first as 27 E3
        // 03. A width or height of 0 would wrap round to 16384 here.
        const std::uint32_t bits = ((width - 1) & 0x3FFF) | (((height - 1) & 0x3FFF) << 14) |
                                   (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]) >> 4) << 28);
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<char>(bits >> (8 * i));
        }
        break;
    }
    }
    return bytes;
}

TEST(ImageDecoder, RefusesDeclaredSizesPastTheLimitBeforeDecoding) {
    const Bitmap small = test::solidBitmap(16, 16, 0x808080FFu);
    struct Case {
        ImageFormat format;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {ImageFormat::png, encodePNG(small)},
        {ImageFormat::jpeg, encodeJPEG(small)},
        {ImageFormat::webp, encodeWebP(small)},
    };
    for (const Case& c : cases) {
        // The tiny file claims 9000 x 16: refused as too large, not as broken, so the header decided.
        const std::string wide = withDeclaredSize(c.bytes, c.format, 9000, 16);
        try {
            ImageDecoder::decode(wide);
            // Reached only when decoding did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << static_cast<int>(c.format);
        } catch (const RasterError& error) {
            EXPECT_EQ(error.kind(), RasterError::Kind::tooLarge) << static_cast<int>(c.format);
            EXPECT_EQ(error.width(), 9000);
            EXPECT_EQ(error.height(), 16);
            EXPECT_EQ(error.message(), "the image is 9000x16 px, larger than 8192 px a side");
        }
        // Exactly the limit is not refused for its size (the data is then simply short).
        EXPECT_NE(decodeFailure(withDeclaredSize(c.bytes, c.format, 8192, 16)), RasterError::Kind::tooLarge);
        // A lower limit given by the caller applies too.
        EXPECT_EQ(decodeFailure(c.bytes, 15), RasterError::Kind::tooLarge);
    }
}

TEST(ImageDecoder, RefusesBrokenAndForeignBytesAsUnreadable) {
    // Each encoding below is damaged in one way, and the outcome must be an error, never a partly
    // filled bitmap.
    const std::string png = encodePNG(sample());
    const std::string jpeg = encodeJPEG(sample());
    const std::string webp = encodeWebP(sample());
    std::string badCRC = png;
    // The IHDR checksum occupies bytes 29 to 32, so this flips bits inside it. XOR with a non-zero
    // value always changes the byte, whatever it held.
    badCRC[30] ^= 0x55;
    std::string badData = png;
    badData[png.size() / 2] ^= 0x5A;
    // Cuts fall at different depths: 8 bytes leave just the PNG signature, 40 end shortly after
    // the 33 bytes of signature and IHDR, and dropping 20 removes the 12-byte IEND and the tail of
    // the chunk before it. Twelve bytes of WebP hold the RIFF header alone.
    const std::vector<std::string> cases = {
        "",
        "not an image at all",
        png.substr(0, 8),
        png.substr(0, 40),
        png.substr(0, png.size() - 20),
        badCRC,
        badData,
        jpeg.substr(0, 3),
        jpeg.substr(0, 100),
        webp.substr(0, 12),
        webp.substr(0, webp.size() / 2),
        withDeclaredSize(png, ImageFormat::png, 0, 5),
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The index is printed because the inputs are binary; it counts from 0 in the order of the
        // list.
        EXPECT_EQ(decodeFailure(cases[i]), RasterError::Kind::unreadable) << "case " << i;
    }
}

TEST(PNGCodec, RefusesToEncodeAnEmptyBitmap) {
    EXPECT_THROW(PNGCodec::encode(Bitmap()), RasterError);
}

} // namespace
} // namespace korvanta
