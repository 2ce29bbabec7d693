#include "core/Image/JPEGDecoder.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "core/Image/RasterError.hpp"

namespace korvanta {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void quietExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(manager->jump, 1);
}

void quietMessage(j_common_ptr, int) {}
void quietOutput(j_common_ptr) {}

// The state of one decode, kept outside the frame that calls setjmp.
struct ReadState {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    bool created = false;
    std::vector<unsigned char> row;
    DecodedImage image;
    std::int64_t declaredWidth = 0;
    std::int64_t declaredHeight = 0;
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;

    ~ReadState() {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
        std::free(icc);
    }
};

enum class Outcome { decoded, broken, tooLarge };

// Every libjpeg failure returns here through longjmp; nothing with a destructor lives in this frame.
Outcome decodeInto(ReadState& state, const unsigned char* data, std::size_t size, std::int64_t maxSide) {
    jpeg_decompress_struct* info = &state.info;
    info->err = jpeg_std_error(&state.errors.base);
    state.errors.base.error_exit = quietExit;
    state.errors.base.emit_message = quietMessage;
    state.errors.base.output_message = quietOutput;
    if (setjmp(state.errors.jump) != 0) {
        return Outcome::broken;
    }
    jpeg_create_decompress(info);
    state.created = true;
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) {
        return Outcome::broken;
    }
    state.declaredWidth = info->image_width;
    state.declaredHeight = info->image_height;
    if (info->image_width == 0 || info->image_height == 0) {
        return Outcome::broken;
    }
    if (info->image_width > maxSide || info->image_height > maxSide) {
        return Outcome::tooLarge;
    }
    const J_COLOR_SPACE source = info->jpeg_color_space;
    state.image.grey = source == JCS_GRAYSCALE;
    const bool cmyk = source == JCS_CMYK || source == JCS_YCCK;
    if (!state.image.grey && !cmyk) {
        jpeg_read_icc_profile(info, &state.icc, &state.iccLength);
    }
    info->out_color_space = state.image.grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(info);
    const std::int64_t width = info->output_width;
    const std::int64_t height = info->output_height;
    const int components = info->output_components;
    state.image.bitmap = Bitmap(width, height);
    state.row.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(components));
    // Adobe writes CMYK inverted; that is what every CMYK JPEG in practice holds.
    const bool inverted = info->saw_Adobe_marker != 0;
    while (info->output_scanline < info->output_height) {
        const std::int64_t y = info->output_scanline;
        unsigned char* target = state.image.bitmap.row(y);
        JSAMPROW rows[1] = {components == 4 && !cmyk ? target : state.row.data()};
        if (jpeg_read_scanlines(info, rows, 1) != 1) {
            return Outcome::broken;
        }
        if (state.image.grey) {
            for (std::int64_t x = 0; x < width; ++x) {
                target[x * 4] = target[x * 4 + 1] = target[x * 4 + 2] = state.row[static_cast<std::size_t>(x)];
            }
        } else if (cmyk) {
            for (std::int64_t x = 0; x < width; ++x) {
                const unsigned char* s = state.row.data() + x * 4;
                unsigned c = s[0], m = s[1], yy = s[2], k = s[3];
                if (!inverted) {
                    c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
                }
                target[x * 4] = static_cast<unsigned char>((c * k + 127) / 255);
                target[x * 4 + 1] = static_cast<unsigned char>((m * k + 127) / 255);
                target[x * 4 + 2] = static_cast<unsigned char>((yy * k + 127) / 255);
            }
        }
        for (std::int64_t x = 0; x < width; ++x) {
            target[x * 4 + 3] = 255;
        }
    }
    jpeg_finish_decompress(info);
    return Outcome::decoded;
}

} // namespace

DecodedImage JPEGDecoder::decode(std::string_view bytes, std::int64_t maxSide) {
    ReadState state;
    switch (decodeInto(state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), maxSide)) {
    case Outcome::broken:
        throw RasterError::unreadable();
    case Outcome::tooLarge:
        throw RasterError::tooLarge(state.declaredWidth, state.declaredHeight, maxSide);
    case Outcome::decoded:
        break;
    }
    if (state.icc != nullptr && state.iccLength > 0) {
        state.image.colour.icc = std::string(reinterpret_cast<const char*>(state.icc), state.iccLength);
        state.image.colour.iccName = "ICC Profile";
    }
    state.image.format = ImageFormat::jpeg;
    return std::move(state.image);
}

} // namespace korvanta
