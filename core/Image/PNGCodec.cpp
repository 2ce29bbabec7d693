#include "core/Image/PNGCodec.hpp"

#include <csetjmp>
#include <cstring>
#include <optional>
#include <vector>

#include <png.h>

#include "core/Image/RasterError.hpp"

namespace korvanta {

namespace {

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietWarning(png_structp, png_const_charp) {}

// Everything one decode holds, kept outside the frame that calls setjmp so that a longjmp out of
// libpng skips no destructor.
struct ReadState {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    DecodedImage image;
    std::vector<png_bytep> rows;

    ~ReadState() {
        if (png != nullptr) {
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        }
    }
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (length > state->size - state->position) {
        png_error(png, "read past the end");
    }
    std::memcpy(out, state->data + state->position, length);
    state->position += length;
}

void readColour(ReadState& state) {
    png_structp png = state.png;
    png_infop info = state.info;
    ColourProfile& colour = state.image.colour;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileLength) != 0 && profile != nullptr) {
        colour.icc = std::string(reinterpret_cast<const char*>(profile), profileLength);
        colour.iccName = name != nullptr ? name : "ICC Profile";
    }
    int intent = 0;
    if (png_get_sRGB(png, info, &intent) != 0) {
        colour.srgbIntent = intent;
    }
    png_fixed_point gamma = 0;
    if (png_get_gAMA_fixed(png, info, &gamma) != 0) {
        colour.gamma = static_cast<std::uint32_t>(gamma);
    }
    std::array<png_fixed_point, 8> c{};
    if (png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) != 0) {
        std::array<std::int32_t, 8> values{};
        for (std::size_t i = 0; i < 8; ++i) {
            values[i] = c[i];
        }
        colour.chromaticities = values;
    }
}

// Every libpng failure returns here through longjmp; nothing with a destructor lives in this frame.
bool decodeInto(ReadState& state, std::int64_t maxSide) {
    png_structp png = state.png;
    png_infop info = state.info;
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_read_fn(png, &state, readFromMemory);
    png_set_user_limits(png, static_cast<png_uint_32>(maxSide), static_cast<png_uint_32>(maxSide));
    png_set_chunk_malloc_max(png, 16 * 1024 * 1024);
    png_read_info(png, info);

    const int colourType = png_get_color_type(png, info);
    state.image.grey = (colourType & PNG_COLOR_MASK_COLOR) == 0;
    if (!state.image.grey) {
        readColour(state);
    }
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const std::int64_t width = png_get_image_width(png, info);
    const std::int64_t height = png_get_image_height(png, info);
    if (width <= 0 || height <= 0 || png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != 8 ||
        png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) {
        return false;
    }
    state.image.bitmap = Bitmap(width, height);
    state.rows.resize(static_cast<std::size_t>(height));
    for (std::int64_t y = 0; y < height; ++y) {
        state.rows[static_cast<std::size_t>(y)] = state.image.bitmap.row(y);
    }
    png_read_image(png, state.rows.data());
    png_read_end(png, nullptr);
    return true;
}

struct WriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string out;
    std::vector<png_bytep> rows;

    ~WriteState() {
        if (png != nullptr) {
            png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        }
    }
};

void writeToMemory(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    state->out.append(reinterpret_cast<const char*>(data), length);
}

void flushNothing(png_structp) {}

bool encodeInto(WriteState& state, const Bitmap& bitmap, const ColourProfile& colour) {
    png_structp png = state.png;
    png_infop info = state.info;
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_write_fn(png, &state, writeToMemory, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width()), static_cast<png_uint_32>(bitmap.height()), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colour.icc) {
        png_set_iCCP(png, info, colour.iccName.empty() ? "ICC Profile" : colour.iccName.c_str(), 0,
                     reinterpret_cast<png_const_bytep>(colour.icc->data()),
                     static_cast<png_uint_32>(colour.icc->size()));
    }
    if (colour.srgbIntent) {
        png_set_sRGB(png, info, *colour.srgbIntent);
    }
    if (colour.gamma) {
        png_set_gAMA_fixed(png, info, static_cast<png_fixed_point>(*colour.gamma));
    }
    if (colour.chromaticities) {
        const auto& c = *colour.chromaticities;
        png_set_cHRM_fixed(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }
    png_write_info(png, info);
    png_write_image(png, state.rows.data());
    png_write_end(png, nullptr);
    return true;
}

} // namespace

DecodedImage PNGCodec::decode(std::string_view bytes, std::int64_t maxSide) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 33 || std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0) {
        throw RasterError::unreadable();
    }
    const std::int64_t width = bigEndian32(data + 16);
    const std::int64_t height = bigEndian32(data + 20);
    if (width == 0 || height == 0) {
        throw RasterError::unreadable();
    }
    if (width > maxSide || height > maxSide) {
        throw RasterError::tooLarge(width, height, maxSide);
    }
    ReadState state;
    state.data = data;
    state.size = bytes.size();
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    if (state.png == nullptr) {
        throw RasterError::unreadable();
    }
    state.info = png_create_info_struct(state.png);
    if (state.info == nullptr || !decodeInto(state, maxSide)) {
        throw RasterError::unreadable();
    }
    state.image.format = ImageFormat::png;
    return std::move(state.image);
}

std::string PNGCodec::encode(const Bitmap& bitmap, const ColourProfile& colour) {
    if (bitmap.empty() || bitmap.width() > 0x7FFFFFFF || bitmap.height() > 0x7FFFFFFF) {
        throw RasterError::encoding("the bitmap is empty");
    }
    const Bitmap straight = bitmap.straight();
    WriteState state;
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    if (state.png == nullptr) {
        throw RasterError::encoding("libpng is not available");
    }
    state.info = png_create_info_struct(state.png);
    if (state.info == nullptr) {
        throw RasterError::encoding("libpng is not available");
    }
    state.rows.resize(static_cast<std::size_t>(straight.height()));
    for (std::int64_t y = 0; y < straight.height(); ++y) {
        state.rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(straight.row(y));
    }
    if (!encodeInto(state, straight, colour)) {
        throw RasterError::encoding("libpng refused the image or its colour description");
    }
    return std::move(state.out);
}

} // namespace korvanta
