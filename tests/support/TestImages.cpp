/*
 * Builds bitmaps from colour functions and encodes them as PNG, JPEG or WebP bytes for tests.
 * Colours travel as one 32-bit number with red in the top byte and alpha in the lowest, which
 * makeBitmap() unpacks and pixelOf() packs again. Each encoder works on the result of straight(),
 * leaves the source as it is and returns the finished file in a string. iccProfile() makes a small
 * profile that the PNG and JPEG encoders can embed.
 */
#include "TestImages.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

namespace korvanta::test {

// Calls `colour` once for each pixel, row by row from the top. 0x2050C0FF is stored as the bytes
// 20, 50, C0, FF.
Bitmap makeBitmap(std::int64_t width, std::int64_t height,
                  const std::function<std::uint32_t(std::int64_t, std::int64_t)>& colour) {
    Bitmap bitmap(width, height);
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            const std::uint32_t c = colour(x, y);
            std::uint8_t* p = bitmap.pixel(x, y);
            p[0] = static_cast<std::uint8_t>(c >> 24);
            p[1] = static_cast<std::uint8_t>(c >> 16);
            p[2] = static_cast<std::uint8_t>(c >> 8);
            p[3] = static_cast<std::uint8_t>(c);
        }
    }
    return bitmap;
}

Bitmap solidBitmap(std::int64_t width, std::int64_t height, std::uint32_t rgba) {
    return makeBitmap(width, height, [rgba](std::int64_t, std::int64_t) { return rgba; });
}

// Returns the bytes as they are stored, with no alpha conversion.
std::uint32_t pixelOf(const Bitmap& bitmap, std::int64_t x, std::int64_t y) {
    const std::uint8_t* p = bitmap.pixel(x, y);
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

namespace {

// The io pointer is the output string that encodePNG() registers with png_set_write_fn.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// Must be given: without a flush function libpng falls back to one that treats the io pointer as a
// FILE.
void noFlush(png_structp) {}
// libpng's error handler must not return, which the exception ensures.
void failHard(png_structp, png_const_charp message) { throw std::runtime_error(message); }

} // namespace

std::string iccProfile(char fill, std::size_t size) {
    // 132 bytes is the least a profile needs: a 128-byte header and a 4-byte tag count. A request
    // for 10 gives 132, and at that size there is no filler, so `fill` has no effect.
    size = std::max<std::size_t>(size, 132);
    // Filler that does not compress: libpng drops an iCCP chunk of under about 92 bytes.
    std::string profile(size, '\0');
    // `fill` seeds the generator, so the same arguments give the same bytes in every run. The
    // arithmetic wraps at 32 bits, and the top byte is taken because the low bits of such a
    // generator repeat quickly.
    std::uint32_t state = static_cast<unsigned char>(fill) * 2654435761u + 1;
    for (std::size_t i = 132; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        profile[i] = static_cast<char>(state >> 24);
    }
    // ICC numbers are stored high byte first: a size of 132 becomes 00 00 00 84.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            profile[at + i] = static_cast<char>(v >> (24 - 8 * i));
        }
    };
    put32(0, static_cast<std::uint32_t>(size));
    put32(8, 0x02100000u);
    profile.replace(12, 4, "mntr");
    profile.replace(16, 4, "RGB ");
    profile.replace(20, 4, "XYZ ");
    profile.replace(36, 4, "acsp");
    put32(68, 0x0000F6D6u); // D50 illuminant
    put32(72, 0x00010000u);
    put32(76, 0x0000D32Du);
    put32(128, 0); // no tags
    return profile;
}

PNGOptions pngOptions(int colorType, int bitDepth, bool interlaced) {
    PNGOptions options;
    options.colorType = colorType;
    options.bitDepth = bitDepth;
    options.interlaced = interlaced;
    return options;
}

// `bitDepth` must be 8 or 16, because rows are laid out in whole bytes per sample. The order of
// the steps is libpng's: header, palette and colour chunks first, then png_write_info, then the
// pixels.
std::string encodePNG(const Bitmap& source, const PNGOptions& options) {
    const Bitmap bitmap = source.straight();
    const auto width = static_cast<png_uint_32>(bitmap.width());
    const auto height = static_cast<png_uint_32>(bitmap.height());
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failHard, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendBytes, noFlush);
    // The lowest compression level trades size for speed; the pixels are the same.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, options.bitDepth, options.colorType,
                 options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::map<std::uint32_t, int> paletteIndex;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    if (options.colorType == PNG_COLOR_TYPE_PALETTE) {
        for (std::int64_t y = 0; y < bitmap.height(); ++y) {
            for (std::int64_t x = 0; x < bitmap.width(); ++x) {
                const std::uint32_t c = pixelOf(bitmap, x, y);
                // emplace succeeds only for a new colour, whose index is the palette's size before
                // it grows: red, blue, red gives 0, 1, 0. Alpha is part of the key, so one colour
                // at two alphas takes two entries. A PNG palette holds at most 256.
                if (paletteIndex.emplace(c, static_cast<int>(palette.size())).second) {
                    palette.push_back(png_color{static_cast<png_byte>(c >> 24), static_cast<png_byte>(c >> 16),
                                                static_cast<png_byte>(c >> 8)});
                    paletteAlpha.push_back(static_cast<png_byte>(c));
                }
            }
        }
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        // Entry n here is the alpha of palette entry n, which is why both lists grow together.
        png_set_tRNS(png, info, paletteAlpha.data(), static_cast<int>(paletteAlpha.size()), nullptr);
    }
    if (options.icc) {
        png_set_iCCP(png, info, "test profile", 0, reinterpret_cast<png_const_bytep>(options.icc->data()),
                     static_cast<png_uint_32>(options.icc->size()));
    }
    if (options.gamma) {
        // In units of 1/100000: 45455 stands for 0.45455.
        png_set_gAMA_fixed(png, info, static_cast<png_fixed_point>(*options.gamma));
    }
    if (options.srgb) {
        png_set_sRGB(png, info, 0);
    }
    png_write_info(png, info);
    if (options.bitDepth == 16) {
        png_set_swap(png); // rows below are written in host order
    }
    // Samples per pixel by PNG colour type: grey 1, RGB 3, palette 1, grey with alpha 2, and RGBA
    // 4 for the rest. Ten RGBA pixels at 16 bits make a row of 10 * 4 * 2 = 80 bytes.
    const int channels = options.colorType == 0 ? 1 : options.colorType == 2 ? 3 : options.colorType == 3 ? 1
                         : options.colorType == 4 ? 2 : 4;
    const int bytes = options.bitDepth / 8;
    std::vector<std::vector<png_byte>> rows(height, std::vector<png_byte>(width * channels * bytes));
    for (png_uint_32 y = 0; y < height; ++y) {
        for (png_uint_32 x = 0; x < width; ++x) {
            const std::uint32_t c = pixelOf(bitmap, x, y);
            const unsigned r = c >> 24 & 0xFF, g = c >> 16 & 0xFF, b = c >> 8 & 0xFF, a = c & 0xFF;
            std::vector<unsigned> values;
            switch (options.colorType) {
            // Grey is the red channel alone, not a weighted mix, so the source should already be
            // grey.
            case 0: values = {r}; break;
            case 2: values = {r, g, b}; break;
            case 3: values = {static_cast<unsigned>(paletteIndex[c])}; break;
            case 4: values = {r, a}; break;
            default: values = {r, g, b, a}; break;
            }
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (bytes == 1) {
                    rows[y][(x * channels + i)] = static_cast<png_byte>(values[i]);
                } else {
                    // Multiplying by 257 repeats the byte, so the full range is kept: 0xFF becomes
                    // 0xFFFF and 0x80 becomes 0x8080.
                    const auto wide = static_cast<std::uint16_t>(values[i] * 257);
                    std::memcpy(&rows[y][(x * channels + i) * 2], &wide, 2);
                }
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) {
        pointers.push_back(row.data());
    }
    // Takes the whole picture at once because an interlaced file needs several passes over it. The
    // pointers lead into `rows`, which must not be resized before this returns.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Alpha is dropped, as JPEG has none, and grey again takes the red channel alone.
std::string encodeJPEG(const Bitmap& source, int quality, bool grey, const std::optional<std::string>& icc) {
    const Bitmap bitmap = source.straight();
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(bitmap.width());
    info.image_height = static_cast<JDIMENSION>(bitmap.height());
    // Components and colour space must be set before jpeg_set_defaults, which chooses the file's
    // colour space from them.
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // The profile has to go between jpeg_start_compress and the first scanline.
    if (icc) {
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(icc->data()), static_cast<unsigned>(icc->size()));
    }
    std::vector<unsigned char> row(static_cast<std::size_t>(bitmap.width()) * (grey ? 1 : 3));
    // jpeg_write_scanlines advances next_scanline, so the library keeps the loop's count.
    while (info.next_scanline < info.image_height) {
        const std::uint8_t* in = bitmap.row(info.next_scanline);
        for (std::int64_t x = 0; x < bitmap.width(); ++x) {
            if (grey) {
                row[x] = in[x * 4];
            } else {
                row[x * 3] = in[x * 4];
                row[x * 3 + 1] = in[x * 4 + 1];
                row[x * 3 + 2] = in[x * 4 + 2];
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The buffer and its size are final only after jpeg_finish_compress. jpeg_mem_dest allocated
    // the memory, and freeing it is left to the caller.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

std::string encodeWebP(const Bitmap& source, bool lossless) {
    const Bitmap bitmap = source.straight();
    std::uint8_t* output = nullptr;
    const int width = static_cast<int>(bitmap.width());
    const int height = static_cast<int>(bitmap.height());
    const int stride = static_cast<int>(bitmap.rowBytes());
    // The lossless call keeps visible pixels exactly but may change the colour under fully
    // transparent ones. The lossy one uses quality 90.
    const std::size_t size = lossless ? WebPEncodeLosslessRGBA(bitmap.data(), width, height, stride, &output)
                                      : WebPEncodeRGBA(bitmap.data(), width, height, stride, 90.0f, &output);
    std::string out(reinterpret_cast<const char*>(output), size);
    WebPFree(output);
    return out;
}

} // namespace korvanta::test
