#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include "TestSupport.hpp"
#include "core/Image/ImageProbe.hpp"
#include "core/Image/RGBAAlphaReader.hpp"
#include "core/Image/PNGHeader.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

// What a written test image holds: its size and format, and its pixels as RGBA.
struct Picture {
    int width = 0;
    int height = 0;
    int colorType = PNG_COLOR_TYPE_RGBA;
    int bitDepth = 8;
    bool interlaced = false;
    std::function<std::uint32_t(int x, int y)> rgba; // 0xRRGGBBAA
    // Palette images: colour index per pixel, the palette and optional alpha per entry.
    std::function<int(int x, int y)> index;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    std::optional<png_color_16> transparentColour;
    int filters = 0;  // libpng's choice when 0
};

Picture picture(int width, int height, int colorType, int bitDepth, bool interlaced,
                std::function<std::uint32_t(int, int)> rgba) {
    Picture result;
    result.width = width;
    result.height = height;
    result.colorType = colorType;
    result.bitDepth = bitDepth;
    result.interlaced = interlaced;
    result.rgba = std::move(rgba);
    return result;
}

Picture withTransparentColour(Picture picture, png_color_16 colour) {
    picture.transparentColour = colour;
    return picture;
}

Picture paletted(int width, int height, std::function<int(int, int)> index, std::vector<png_color> palette,
                 std::vector<png_byte> alpha = {}) {
    Picture result = picture(width, height, PNG_COLOR_TYPE_PALETTE, 8, false, nullptr);
    result.index = std::move(index);
    result.palette = std::move(palette);
    result.paletteAlpha = std::move(alpha);
    return result;
}

void writePNG(const fs::path& path, const Picture& picture) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, picture.width, picture.height, picture.bitDepth, picture.colorType,
                 picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (picture.filters != 0) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, picture.filters);
    }
    if (picture.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, picture.palette.data(), static_cast<int>(picture.palette.size()));
        if (!picture.paletteAlpha.empty()) {
            png_set_tRNS(png, info, picture.paletteAlpha.data(), static_cast<int>(picture.paletteAlpha.size()),
                         nullptr);
        }
    } else if (picture.transparentColour) {
        png_color_16 colour = *picture.transparentColour;
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_write_info(png, info);
    if (picture.bitDepth == 16) {
        png_set_swap(png); // rows below are written in host order
    }
    const int channels = picture.colorType == PNG_COLOR_TYPE_RGBA         ? 4
                         : picture.colorType == PNG_COLOR_TYPE_RGB        ? 3
                         : picture.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                          : 1;
    const int passes = png_set_interlace_handling(png);
    std::vector<std::uint16_t> wide(static_cast<std::size_t>(picture.width) * channels);
    std::vector<std::uint8_t> narrow(static_cast<std::size_t>(picture.width) * channels);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                std::uint32_t value = 0;
                if (picture.colorType == PNG_COLOR_TYPE_PALETTE) {
                    narrow[x] = static_cast<std::uint8_t>(picture.index(x, y));
                    continue;
                }
                value = picture.rgba(x, y);
                std::uint8_t r = value >> 24, g = (value >> 16) & 0xFF, b = (value >> 8) & 0xFF, a = value & 0xFF;
                std::uint8_t samples[4] = {r, g, b, a};
                if (picture.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
                    samples[1] = a;
                }
                for (int c = 0; c < channels; ++c) {
                    narrow[x * channels + c] = samples[c];
                    wide[x * channels + c] = static_cast<std::uint16_t>(samples[c] * 257);
                }
            }
            png_write_row(png, picture.bitDepth == 16 ? reinterpret_cast<png_bytep>(wide.data()) : narrow.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// Raw chunk building for files libpng would not write.
void appendBig32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

std::string chunk(const std::string& type, const std::string& data) {
    std::string out;
    appendBig32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = type + data;
    out += body;
    appendBig32(out, static_cast<std::uint32_t>(
                         crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    return out;
}

std::string ihdrData(std::uint32_t width, std::uint32_t height, int depth, int colorType) {
    std::string data;
    appendBig32(data, width);
    appendBig32(data, height);
    data += static_cast<char>(depth);
    data += static_cast<char>(colorType);
    data += std::string(3, '\0');
    return data;
}

std::string signature() { return std::string(reinterpret_cast<const char*>(PNGHeader::signature.data()), 8); }

std::string compressed(const std::string& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    out.resize(size);
    return out;
}

constexpr std::uint32_t clear = 0x00000000;
constexpr std::uint32_t opaque = 0x3366CCFF;

// A 1024 x 1024 icon: clear background, opaque square in the middle.
std::uint32_t centredShape(int x, int y) {
    return (x >= 200 && x < 824 && y >= 200 && y < 824) ? opaque : clear;
}

// The same at 512 x 512.
std::uint32_t smallCentredShape(int x, int y) { return centredShape(x * 2, y * 2); }

// ---- PNGHeader ----

TEST(PNGHeaderTests, ReadsSizeColourTypeAndAlphaOfWrittenImages) {
    test::TempDir dir;
    struct Case {
        const char* name;
        Picture picture;
        PNGHeader expected;
    };
    png_color red{255, 0, 0};
    png_color blue{0, 0, 255};
    std::vector<Case> cases = {
        {"rgba", picture(640, 480, PNG_COLOR_TYPE_RGBA, 8, false, centredShape), {640, 480, 6, true}},
        {"grey-alpha-16", picture(3, 5, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, centredShape), {3, 5, 4, true}},
        {"rgb", picture(7, 2, PNG_COLOR_TYPE_RGB, 8, false, centredShape), {7, 2, 2, false}},
        {"grey", picture(2, 2, PNG_COLOR_TYPE_GRAY, 8, false, centredShape), {2, 2, 0, false}},
        {"grey-trns",
         withTransparentColour(picture(2, 2, PNG_COLOR_TYPE_GRAY, 8, false, centredShape), {0, 0, 0, 0, 0}),
         {2, 2, 0, true}},
        {"rgb-trns",
         withTransparentColour(picture(2, 2, PNG_COLOR_TYPE_RGB, 8, false, centredShape), {0, 1, 2, 3, 0}),
         {2, 2, 2, true}},
        {"palette-trns",
         paletted(4, 4, [](int x, int) { return x % 2; }, {red, blue}, {0, 255}),
         {4, 4, 3, true}},
        {"palette", paletted(4, 4, [](int x, int) { return x % 2; }, {red, blue}),
         {4, 4, 3, false}},
    };
    for (const auto& c : cases) {
        fs::path path = dir / (std::string(c.name) + ".png");
        writePNG(path, c.picture);
        EXPECT_EQ(PNGHeader::read(path), c.expected) << c.name;
    }
}

TEST(PNGHeaderTests, WalksChunkHeadsUntilImageData) {
    test::TempDir dir;
    const std::string ihdr = chunk("IHDR", ihdrData(16, 16, 8, 3));
    const std::string plte = chunk("PLTE", std::string(6, '\x10'));
    const std::string text = chunk("tEXt", std::string("Comment\0a fairly long note", 26));
    const std::string trns = chunk("tRNS", std::string("\0\xff", 2));
    const std::string idat = chunk("IDAT", "x");
    const std::string iend = chunk("IEND", "");
    struct Case {
        const char* name;
        std::string bytes;
        bool hasAlpha;
    };
    const std::vector<Case> cases = {
        {"tRNS between PLTE and IDAT", signature() + ihdr + plte + trns + idat + iend, true},
        {"tRNS after a skipped text chunk", signature() + ihdr + plte + text + trns + idat + iend, true},
        {"tRNS missing", signature() + ihdr + plte + idat + iend, false},
        {"tRNS only after IDAT", signature() + ihdr + plte + idat + trns + iend, false},
        {"IEND before tRNS", signature() + ihdr + iend + trns, false},
        {"file ends after IHDR", signature() + ihdr.substr(0, 25), false},
        {"chunk head cut short", signature() + ihdr + plte + trns.substr(0, 7), false},
        {"chunk length beyond the file", signature() + ihdr + "\xff\xff\xff\xf0tEXt" + trns, false},
    };
    for (const auto& c : cases) {
        fs::path path = dir / "walk.png";
        test::writeFile(path, c.bytes);
        auto header = PNGHeader::read(path);
        ASSERT_TRUE(header.has_value()) << c.name;
        EXPECT_EQ(header->hasAlpha, c.hasAlpha) << c.name;
        EXPECT_EQ(header->width, 16) << c.name;
        EXPECT_EQ(header->colorType, 3) << c.name;
    }
}

TEST(PNGHeaderTests, RejectsWhatIsNotAPNGWithAValidIHDR) {
    test::TempDir dir;
    const std::string good = signature() + chunk("IHDR", ihdrData(4, 4, 8, 6));
    std::string wrongSignature = good;
    wrongSignature[1] = 'Q';
    std::string wrongLength = good;
    wrongLength[11] = 12;
    std::string wrongType = good;
    wrongType[12] = 'i';
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"32 bytes", good.substr(0, 32)},
        {"signature", wrongSignature},
        {"IHDR length 12", wrongLength},
        {"chunk type", wrongType},
        {"zero width", signature() + chunk("IHDR", ihdrData(0, 4, 8, 6))},
        {"zero height", signature() + chunk("IHDR", ihdrData(4, 0, 8, 6))},
        {"colour type 1", signature() + chunk("IHDR", ihdrData(4, 4, 8, 1))},
        {"colour type 5", signature() + chunk("IHDR", ihdrData(4, 4, 8, 5))},
        {"colour type 7", signature() + chunk("IHDR", ihdrData(4, 4, 8, 7))},
        {"a JPEG", std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11) + std::string(40, '\0')},
    };
    for (const auto& c : cases) {
        fs::path path = dir / "bad.png";
        test::writeFile(path, c.bytes);
        EXPECT_EQ(PNGHeader::read(path), std::nullopt) << c.name;
        EXPECT_EQ(ImageProbe::read(path), std::nullopt) << c.name;
    }
    // The bit depth is not examined; the largest sizes are read as unsigned.
    test::writeFile(dir / "odd.png", signature() + chunk("IHDR", ihdrData(0xFFFFFFFF, 1, 3, 2)));
    EXPECT_EQ(PNGHeader::read(dir / "odd.png"), (PNGHeader{0xFFFFFFFF, 1, 2, false}));
}

TEST(PNGHeaderTests, MissingFilesFoldersAndPipesGiveNothingWithoutWaiting) {
    test::TempDir dir;
    fs::create_directory(dir / "folder.png");
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    for (const char* name : {"missing.png", "folder.png", "pipe.png"}) {
        EXPECT_EQ(PNGHeader::read(dir / name), std::nullopt) << name;
        EXPECT_EQ(ImageProbe::read(dir / name), std::nullopt) << name;
    }
}

// ---- ImageProbe ----

TEST(ImageProbeTests, ImageWithoutAlphaIsNotDecoded) {
    test::TempDir dir;
    // A header that cannot hold transparency, followed by image data no decoder accepts.
    const std::string bytes = signature() + chunk("IHDR", ihdrData(1024, 1024, 8, 2)) +
                              chunk("IDAT", "definitely not zlib") + chunk("IEND", "");
    test::writeFile(dir / "rgb.png", bytes);
    auto probe = ImageProbe::read(dir / "rgb.png");
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(*probe, (ImageProbe{{1024, 1024, 2, false}, false, 255, 0}));
    EXPECT_EQ(probe->imageInfo(), (ImageInfo{1024, 1024, false}));

    // The same broken data behind a header that allows alpha cannot be probed.
    test::writeFile(dir / "rgba.png", signature() + chunk("IHDR", ihdrData(1024, 1024, 8, 6)) +
                                          chunk("IDAT", "definitely not zlib") + chunk("IEND", ""));
    EXPECT_EQ(ImageProbe::read(dir / "rgba.png"), std::nullopt);
}

TEST(ImageProbeTests, ClearBackgroundWithCentredShapeIsTransparent) {
    test::TempDir dir;
    writePNG(dir / "icon.png", picture(1024, 1024, PNG_COLOR_TYPE_RGBA, 8, false, centredShape));
    auto probe = ImageProbe::read(dir / "icon.png");
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->header, (PNGHeader{1024, 1024, 6, true}));
    EXPECT_EQ(probe->cornerAlpha, 0);
    // 200 of 1024 pixels on each side are clear: 25 of 128 sample cells, and the edge cells mix.
    EXPECT_GT(probe->clearShare, 0.5);
    EXPECT_LT(probe->clearShare, 0.7);
    EXPECT_TRUE(probe->isTransparent);
    EXPECT_EQ(probe->imageInfo(), (ImageInfo{1024, 1024, true}));
}

TEST(ImageProbeTests, OpaqueImagesAndOneOpaqueCornerAreNotTransparent) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::function<std::uint32_t(int, int)> rgba;
        double cornerAlpha;
    };
    const std::vector<Case> cases = {
        {"fully opaque", [](int, int) { return opaque; }, 255},
        // The bottom-right 64 x 64 pixels are one 8 x 8 corner box of the sample.
        {"one opaque corner", [](int x, int y) { return x >= 960 && y >= 960 ? opaque : centredShape(x, y); }, 255},
        // A corner box whose mean alpha is exactly 8.
        {"faint corner", [](int x, int y) { return x < 64 && y < 64 ? 0x00000008u : centredShape(x, y); }, 8},
    };
    for (const auto& c : cases) {
        writePNG(dir / "image.png", picture(1024, 1024, PNG_COLOR_TYPE_RGBA, 8, false, c.rgba));
        auto probe = ImageProbe::read(dir / "image.png");
        ASSERT_TRUE(probe.has_value()) << c.name;
        EXPECT_EQ(probe->cornerAlpha, c.cornerAlpha) << c.name;
        EXPECT_FALSE(probe->isTransparent) << c.name;
    }
    writePNG(dir / "opaque.png", picture(300, 200, PNG_COLOR_TYPE_RGBA, 8, false, [](int, int) { return opaque; }));
    EXPECT_EQ(ImageProbe::read(dir / "opaque.png"), (ImageProbe{{300, 200, 6, true}, false, 255, 0}));
}

TEST(ImageProbeTests, EveryFormatThatCanHoldAlphaIsMeasuredAlike) {
    test::TempDir dir;
    png_color background{0, 0, 0};
    png_color shape{200, 100, 50};
    auto paletteIndex = [](int x, int y) { return smallCentredShape(x, y) == opaque ? 1 : 0; };
    struct Case {
        const char* name;
        Picture picture;
    };
    const std::vector<Case> cases = {
        {"rgba", picture(512, 512, PNG_COLOR_TYPE_RGBA, 8, false, smallCentredShape)},
        {"rgba interlaced", picture(512, 512, PNG_COLOR_TYPE_RGBA, 8, true, smallCentredShape)},
        {"rgba 16 bits", picture(512, 512, PNG_COLOR_TYPE_RGBA, 16, false, smallCentredShape)},
        {"grey alpha", picture(512, 512, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, smallCentredShape)},
        {"grey alpha interlaced 16 bits", picture(512, 512, PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, smallCentredShape)},
        {"palette with tRNS",
         paletted(512, 512, paletteIndex, {background, shape}, {0, 255})},
        {"rgb with tRNS",
         withTransparentColour(picture(512, 512, PNG_COLOR_TYPE_RGB, 8, false,
                                       [](int x, int y) { return smallCentredShape(x, y) == opaque ? opaque : 0x000000FFu; }),
                               {0, 0, 0, 0, 0})},
    };
    std::optional<ImageProbe> reference;
    for (const auto& c : cases) {
        writePNG(dir / "image.png", c.picture);
        auto probe = ImageProbe::read(dir / "image.png");
        ASSERT_TRUE(probe.has_value()) << c.name;
        EXPECT_TRUE(probe->isTransparent) << c.name;
        if (!reference) {
            reference = probe;
            continue;
        }
        EXPECT_EQ(probe->cornerAlpha, reference->cornerAlpha) << c.name;
        EXPECT_EQ(probe->clearShare, reference->clearShare) << c.name;
    }
}

TEST(ImageProbeTests, SmallAndOblongImagesAreSampledWithoutEnlarging) {
    struct Case {
        std::int64_t width, height, sampleWidth, sampleHeight;
    };
    const std::vector<Case> cases = {
        {1024, 1024, 128, 128}, {1024, 512, 128, 64}, {512, 1024, 64, 128}, {100, 50, 100, 50},
        {128, 128, 128, 128},   {129, 1, 128, 1},     {3, 1000, 1, 128},    {16384, 10, 128, 1},
        {1000, 333, 128, 43},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageProbe::sampleDimensions(c.width, c.height), std::make_pair(c.sampleWidth, c.sampleHeight))
            << c.width << " x " << c.height;
    }

    test::TempDir dir;
    // 10 x 10: every pixel is a sample pixel, and a corner box is one pixel.
    writePNG(dir / "small.png", picture(10, 10, PNG_COLOR_TYPE_RGBA, 8, false, [](int x, int y) {
                                     return (x == 9 && y == 9) ? 0x000000C8u : (x == 1 && y == 0 ? opaque : clear);
                                 }));
    auto probe = ImageProbe::read(dir / "small.png");
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->cornerAlpha, 200);
    EXPECT_DOUBLE_EQ(probe->clearShare, 0.98);
}

TEST(ImageProbeTests, MeasureUsesRoundedCornerBoxesAndCountsClearValues) {
    // 10 x 10: corner boxes of 1 x 1.
    std::vector<std::uint8_t> plane(100, 0);
    plane[1] = 255;       // next to the top-left corner, not in a box
    plane[9] = 100;       // top-right corner
    plane[99] = 7;        // bottom-right corner, still clear
    plane[50] = 8;        // not clear
    auto measures = ImageProbe::measure(plane, 10, 10);
    EXPECT_EQ(measures.cornerAlpha, 100);
    EXPECT_DOUBLE_EQ(measures.clearShare, 0.97);

    // 128 x 128: boxes of 8 x 8 (7.68 rounds up); one box half filled has mean 127.5.
    std::vector<std::uint8_t> large(128 * 128, 0);
    for (int y = 120; y < 128; ++y) {
        for (int x = 0; x < 4; ++x) {
            large[y * 128 + x] = 255;
        }
    }
    large[119 * 128 + 0] = 255; // just above the bottom-left box
    measures = ImageProbe::measure(large, 128, 128);
    EXPECT_DOUBLE_EQ(measures.cornerAlpha, 127.5);
    EXPECT_DOUBLE_EQ(measures.clearShare, 1.0 - 33.0 / (128 * 128));

    // 25 x 9: 1.5 rounds away from zero to 2, 0.54 up to the least size 1.
    std::vector<std::uint8_t> oblong(25 * 9, 0);
    oblong[24] = 255;
    oblong[23] = 255;
    EXPECT_DOUBLE_EQ(ImageProbe::measure(oblong, 25, 9).cornerAlpha, 255);
    oblong[23] = 0;
    EXPECT_DOUBLE_EQ(ImageProbe::measure(oblong, 25, 9).cornerAlpha, 127.5);

    EXPECT_EQ(ImageProbe::measure({}, 0, 0), (ImageProbe::Measures{0, 0}));
    EXPECT_EQ(ImageProbe::measure(plane, 10, 11), (ImageProbe::Measures{0, 0}));
}

TEST(ImageProbeTests, LyingOrTruncatedImagesGiveNothing) {
    test::TempDir dir;
    // A row of a claimed 100000 x 100000 image would be 400 kB, the image 40 GB.
    const std::string idat = chunk("IDAT", compressed(std::string(4097, '\0')));
    test::writeFile(dir / "huge.png",
                    signature() + chunk("IHDR", ihdrData(100000, 100000, 8, 6)) + idat + chunk("IEND", ""));
    auto header = PNGHeader::read(dir / "huge.png");
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->width, 100000);
    EXPECT_EQ(ImageProbe::read(dir / "huge.png"), std::nullopt);

    // Within the size limits, but the data ends after one row.
    test::writeFile(dir / "short.png",
                    signature() + chunk("IHDR", ihdrData(16000, 16000, 8, 6)) + idat + chunk("IEND", ""));
    EXPECT_EQ(ImageProbe::read(dir / "short.png"), std::nullopt);

    // A real image cut in the middle of its data (clear at the top, so the read goes on).
    writePNG(dir / "whole.png", picture(512, 512, PNG_COLOR_TYPE_RGBA, 8, false, [](int x, int y) {
                                     return y < 64 ? clear : static_cast<std::uint32_t>(x * 2654435761u ^ y * 40503u);
                                 }));
    std::string whole = test::readFile(dir / "whole.png");
    ASSERT_TRUE(ImageProbe::read(dir / "whole.png").has_value());
    test::writeFile(dir / "cut.png", whole.substr(0, whole.size() / 2));
    EXPECT_EQ(ImageProbe::read(dir / "cut.png"), std::nullopt);
}

// The one-shot reader of plain RGBA images and libpng alone give the same probe, bit for bit,
// for every row filter, for odd sizes, and for files the one-shot reader leaves to libpng.
TEST(ImageProbeTests, BothDecodersAgree) {
    test::TempDir dir;
    auto grain = [](int x, int y) {
        std::uint32_t h = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u;
        return (h >> 5) & 0xFF;
    };
    // Clear at the top (so the whole image is read), grainy alpha below.
    auto clearTopGrain = [&](int x, int y) {
        return y < 80 ? clear : ((0x3366CC00u | grain(x, y)) & (centredShape(x, y) == opaque ? 0xFFFFFFFFu : 0xFFFFFF07u));
    };
    struct Case {
        const char* name;
        Picture picture;
    };
    std::vector<Case> cases;
    const std::pair<const char*, int> filters[] = {{"none", PNG_FILTER_NONE},   {"sub", PNG_FILTER_SUB},
                                                   {"up", PNG_FILTER_UP},       {"average", PNG_FILTER_AVG},
                                                   {"paeth", PNG_FILTER_PAETH}, {"all", PNG_ALL_FILTERS}};
    for (const auto& [name, filter] : filters) {
        Picture p = picture(1024, 1024, PNG_COLOR_TYPE_RGBA, 8, false, clearTopGrain);
        p.filters = filter;
        cases.push_back({name, p});
    }
    cases.push_back({"icon", picture(1024, 1024, PNG_COLOR_TYPE_RGBA, 8, false, centredShape)});
    cases.push_back({"opaque", picture(300, 200, PNG_COLOR_TYPE_RGBA, 8, false, [](int, int) { return opaque; })});
    cases.push_back({"one pixel", picture(1, 1, PNG_COLOR_TYPE_RGBA, 8, false, [](int, int) { return clear; })});
    cases.push_back({"tall", picture(3, 1000, PNG_COLOR_TYPE_RGBA, 8, false, [&](int x, int y) { return y < 100 ? clear : grain(x, y); })});
    cases.push_back({"wide", picture(129, 1, PNG_COLOR_TYPE_RGBA, 8, false, [&](int x, int y) { return grain(x, y) & 0x0Fu; })});
    cases.push_back({"interlaced", picture(512, 512, PNG_COLOR_TYPE_RGBA, 8, true, smallCentredShape)});
    cases.push_back({"16 bits", picture(512, 512, PNG_COLOR_TYPE_RGBA, 16, false, smallCentredShape)});
    for (const auto& c : cases) {
        writePNG(dir / "image.png", c.picture);
        // Plain 8-bit RGBA files are the one-shot reader's own: it reads every row of them.
        if (c.picture.bitDepth == 8 && !c.picture.interlaced) {
            int fd = ::open((dir / "image.png").c_str(), O_RDONLY | O_CLOEXEC);
            std::int64_t rows = 0;
            EXPECT_TRUE(RGBAAlphaReader::read(fd, c.picture.width, c.picture.height,
                                              [&](const std::uint8_t*, std::int64_t y) { rows += y == rows ? 1 : 0; }))
                << c.name;
            EXPECT_EQ(rows, c.picture.height) << c.name;
            ::close(fd);
        }
        auto fastest = ImageProbe::read(dir / "image.png", ImageProbe::Decoder::fastest);
        auto libpng = ImageProbe::read(dir / "image.png", ImageProbe::Decoder::libpng);
        ASSERT_TRUE(fastest.has_value()) << c.name;
        EXPECT_EQ(fastest, libpng) << c.name;
    }

    // Hand-made files around the edges of what the one-shot reader takes.
    std::string rows;
    for (int y = 0; y < 64; ++y) {
        rows += static_cast<char>(y % 5);
        for (int x = 0; x < 64; ++x) {
            rows += std::string{'\x10', '\x20', '\x30', static_cast<char>((x * 7 + y * 3) & 0xFF)};
        }
    }
    const std::string data = compressed(rows);
    const std::string head = signature() + chunk("IHDR", ihdrData(64, 64, 8, 6));
    std::string badAdler = data;
    badAdler.back() = static_cast<char>(badAdler.back() ^ 0x55);
    std::string badCRC = chunk("tEXt", std::string("Comment\0x", 9));
    badCRC[badCRC.size() - 1] = static_cast<char>(badCRC.back() ^ 0x55);
    const std::pair<const char*, std::string> files[] = {
        {"one IDAT", head + chunk("IDAT", data) + chunk("IEND", "")},
        {"IDAT in pieces", head + chunk("IDAT", data.substr(0, 10)) + chunk("IDAT", data.substr(10, 1)) +
                               chunk("IDAT", data.substr(11)) + chunk("IEND", "")},
        {"ancillary chunks first", head + chunk("gAMA", std::string("\0\0\xB1\x8F", 4)) +
                                       chunk("tEXt", std::string("Comment\0x", 9)) + chunk("IDAT", data) + chunk("IEND", "")},
        {"suggested palette", head + chunk("PLTE", std::string(6, '\x40')) + chunk("IDAT", data) + chunk("IEND", "")},
        {"bad zlib checksum", head + chunk("IDAT", badAdler) + chunk("IEND", "")},
        {"bad ancillary CRC", head + badCRC + chunk("IDAT", data) + chunk("IEND", "")},
        {"data after the stream", head + chunk("IDAT", data + std::string(4, '\0')) + chunk("IEND", "")},
        {"no end chunk", head + chunk("IDAT", data)},
        {"bad filter byte", head + chunk("IDAT", compressed(std::string(1, '\x05') + rows.substr(1))) + chunk("IEND", "")},
        {"short data", head + chunk("IDAT", compressed(rows.substr(0, rows.size() - 1))) + chunk("IEND", "")},
    };
    for (const auto& [name, bytes] : files) {
        test::writeFile(dir / "made.png", bytes);
        int fd = ::open((dir / "made.png").c_str(), O_RDONLY | O_CLOEXEC);
        const bool taken = RGBAAlphaReader::read(fd, 64, 64, [](const std::uint8_t*, std::int64_t) {});
        ::close(fd);
        const std::string_view label = name;
        EXPECT_EQ(taken, label == "one IDAT" || label == "IDAT in pieces" || label == "ancillary chunks first" ||
                             label == "no end chunk")
            << name;
        EXPECT_EQ(ImageProbe::read(dir / "made.png", ImageProbe::Decoder::fastest),
                  ImageProbe::read(dir / "made.png", ImageProbe::Decoder::libpng))
            << name;
    }
}

// Reading stops once a top corner box proves the image opaque: what follows is never read, so
// an image cut below its top rows still answers, not transparent.
TEST(ImageProbeTests, OpaqueTopEndsTheRead) {
    test::TempDir dir;
    writePNG(dir / "whole.png", picture(512, 512, PNG_COLOR_TYPE_RGBA, 8, false, [](int x, int y) {
                                     return static_cast<std::uint32_t>(x * 2654435761u ^ y * 40503u) | 0xF0u;
                                 }));
    std::string whole = test::readFile(dir / "whole.png");
    test::writeFile(dir / "cut.png", whole.substr(0, whole.size() / 2));
    for (const char* name : {"whole.png", "cut.png"}) {
        auto probe = ImageProbe::read(dir / name);
        ASSERT_TRUE(probe.has_value()) << name;
        EXPECT_FALSE(probe->isTransparent) << name;
        EXPECT_GE(probe->cornerAlpha, 240) << name;
        EXPECT_EQ(probe->clearShare, 0) << name;
    }
}

// The filtered rows of an image as they are stored (filter byte 0, then RGBA), in the order they
// are stored: top to bottom, or pass by pass for an interlaced image.
struct StoredRow {
    int pass = 0;
    int y = 0;
    std::string bytes;
};

std::vector<StoredRow> storedRows(int width, int height, bool interlaced, const std::function<std::uint32_t(int, int)>& rgba) {
    auto rowOf = [&](int y, int xStart, int xStep, int count) {
        std::string bytes(1 + 4 * static_cast<std::size_t>(count), '\0');
        for (int i = 0; i < count; ++i) {
            const std::uint32_t value = rgba(xStart + i * xStep, y);
            for (int k = 0; k < 4; ++k) {
                bytes[1 + 4 * static_cast<std::size_t>(i) + k] = static_cast<char>((value >> (24 - 8 * k)) & 0xFF);
            }
        }
        return bytes;
    };
    std::vector<StoredRow> rows;
    if (!interlaced) {
        for (int y = 0; y < height; ++y) {
            rows.push_back({0, y, rowOf(y, 0, 1, width)});
        }
        return rows;
    }
    const auto w = static_cast<png_uint_32>(width);
    const auto h = static_cast<png_uint_32>(height);
    for (int pass = 0; pass < 7; ++pass) {
        const int columns = static_cast<int>(PNG_PASS_COLS(w, pass));
        const int passRows = static_cast<int>(PNG_PASS_ROWS(h, pass));
        for (int j = 0; columns > 0 && j < passRows; ++j) {
            const int y = static_cast<int>(PNG_ROW_FROM_PASS_ROW(static_cast<png_uint_32>(j), pass));
            rows.push_back({pass, y, rowOf(y, static_cast<int>(PNG_PASS_START_COL(pass)), 1 << PNG_PASS_COL_SHIFT(pass), columns)});
        }
    }
    return rows;
}

// A zlib stream of `raw` without its end: a reader gets every byte of `raw`, then an error, as
// from a file cut inside its image data.
std::string unfinished(const std::string& raw) {
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, 1), Z_OK);
    std::string out(compressBound(static_cast<uLong>(raw.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_SYNC_FLUSH), Z_OK);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

// Reading stops right after the row that proves a top corner box cannot end up clear: a file
// whose image data ends there answers (the same probe as the whole file, with the measures of the
// pixels read), one whose data ends a row earlier cannot be probed. The proof comes as soon as the
// box's cells, taken over their whole area with the pixels read so far, already average 8 or more.
TEST(ImageProbeTests, TheReadStopsAtTheRowThatDecides) {
    test::TempDir dir;
    auto faintTopLeft = [](int x, int y) { return x < 4 && y < 4 ? 0x00000008u : clear; };
    struct Case {
        const char* name;
        int side;
        bool interlaced;
        std::function<std::uint32_t(int, int)> rgba;
        int pass, y;  // the row that decides
        double cornerAlpha;
        double clearShare;  // not checked when negative
    };
    const std::vector<Case> cases = {
        // 64 x 64: every pixel is a sample cell, the corner boxes are 4 x 4.
        {"first row", 64, false, [](int x, int) { return x < 32 ? opaque : clear; }, 0, 0, 255, 0.5},
        {"last row of the top boxes", 64, false, faintTopLeft, 0, 3, 8, 240.0 / 256},
        // 1024 x 1024: cells of 8 x 8 pixels, boxes of 8 x 8 cells. After one row each top
        // cell is at least 32 (a box mean of 4), after two at least 64 (a mean of 8).
        {"second row", 1024, false, [](int, int) { return opaque; }, 0, 1, 255, 0},
        {"interlaced, first row", 64, true, [](int, int) { return opaque; }, 0, 0, 255, 0},
        // The last pixel of the box comes with the second row of the last pass (row 3).
        {"interlaced, last pass", 64, true, faintTopLeft, 6, 3, 8, -1},
        // The first pass gives each cell one pixel of 64 (a floor of 4), the second a second one
        // (a floor of 8) once its rows reach the bottom of the boxes.
        {"interlaced, second pass", 1024, true, [](int, int) { return opaque; }, 1, 56, 255, 0},
        // Clear at the top: the whole image is read, and only its last row shows the opaque
        // bottom-right box (the measures are those of the whole image).
        {"bottom corner on the last row", 64, false, [](int x, int y) { return x >= 60 && y >= 60 ? opaque : clear; },
         0, 63, 255, 1.0 - 16.0 / 4096},
    };
    for (const auto& c : cases) {
        const std::vector<StoredRow> rows = storedRows(c.side, c.side, c.interlaced, c.rgba);
        std::size_t deciding = 0;
        while (deciding < rows.size() && !(rows[deciding].pass == c.pass && rows[deciding].y == c.y)) {
            ++deciding;
        }
        ASSERT_LT(deciding, rows.size()) << c.name;
        std::string header = ihdrData(static_cast<std::uint32_t>(c.side), static_cast<std::uint32_t>(c.side), 8, 6);
        header.back() = c.interlaced ? '\1' : '\0';
        auto cutAfter = [&](std::size_t count) {
            std::string raw;
            for (std::size_t i = 0; i < count; ++i) {
                raw += rows[i].bytes;
            }
            // (libpng looks for the end of the stream after the last row.)
            const std::string data = count == rows.size() ? compressed(raw) : unfinished(raw);
            return signature() + chunk("IHDR", header) + chunk("IDAT", data) + chunk("IEND", "");
        };
        test::writeFile(dir / "enough.png", cutAfter(deciding + 1));
        test::writeFile(dir / "short.png", cutAfter(deciding));
        writePNG(dir / "whole.png", picture(c.side, c.side, PNG_COLOR_TYPE_RGBA, 8, c.interlaced, c.rgba));

        for (auto decoder : {ImageProbe::Decoder::fastest, ImageProbe::Decoder::libpng}) {
            const char* label = decoder == ImageProbe::Decoder::fastest ? "fastest" : "libpng";
            auto enough = ImageProbe::read(dir / "enough.png", decoder);
            ASSERT_TRUE(enough.has_value()) << c.name << ", " << label;
            EXPECT_FALSE(enough->isTransparent) << c.name << ", " << label;
            EXPECT_EQ(enough->cornerAlpha, c.cornerAlpha) << c.name << ", " << label;
            if (c.clearShare >= 0) {
                EXPECT_DOUBLE_EQ(enough->clearShare, c.clearShare) << c.name << ", " << label;
            }
            EXPECT_EQ(ImageProbe::read(dir / "whole.png", decoder), enough) << c.name << ", " << label;
            EXPECT_EQ(ImageProbe::read(dir / "short.png", decoder), std::nullopt) << c.name << ", " << label;
        }
    }
}

} // namespace
} // namespace korvanta
