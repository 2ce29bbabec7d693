#include "core/Image/ImageProbe.hpp"

#include "core/Image/RGBAAlphaReader.hpp"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

namespace korvanta {

namespace {

// Reduces the alpha channel of an image to the sample on the fly: every source pixel adds its
// alpha to the sample cell it falls in (a box filter), so rows can arrive in any order (as the
// passes of an interlaced image do) and no more than one row of the image is ever held.
class AlphaSampler {
public:
    AlphaSampler(std::int64_t width, std::int64_t height) : height_(height) {
        auto [sw, sh] = ImageProbe::sampleDimensions(width, height);
        sampleWidth_ = sw;
        sampleHeight_ = sh;
        sums_.assign(static_cast<std::size_t>(sw * sh), 0);
        columnCell_.resize(static_cast<std::size_t>(width));
        columnStart_.assign(static_cast<std::size_t>(sw + 1), width);
        columnCount_.assign(static_cast<std::size_t>(sw), 0);
        for (std::int64_t x = width - 1; x >= 0; --x) {
            auto cell = static_cast<std::uint32_t>(x * sw / width);
            columnCell_[static_cast<std::size_t>(x)] = cell;
            columnStart_[cell] = x;
            ++columnCount_[cell];
        }
        rowCount_.assign(static_cast<std::size_t>(sh), 0);
        for (std::int64_t y = 0; y < height; ++y) {
            ++rowCount_[static_cast<std::size_t>(y * sh / height)];
        }
    }

    // A whole image row: `width` pixels of `channels` bytes, alpha last.
    void addRow(const std::uint8_t* row, int channels, std::int64_t y) {
        std::uint64_t* sums = rowSums(y);
        const std::uint8_t* alpha = row + channels - 1;
        for (std::int64_t cell = 0; cell < sampleWidth_; ++cell) {
            std::uint64_t sum = 0;
            for (std::int64_t x = columnStart_[cell], end = columnStart_[cell + 1]; x < end; ++x) {
                sum += alpha[x * channels];
            }
            sums[cell] += sum;
        }
    }

    // Part of a row: `count` pixels at columns xStart, xStart + xStep, ...
    void addPixels(const std::uint8_t* row, int channels, std::int64_t y, std::int64_t xStart, std::int64_t xStep,
                   std::int64_t count) {
        std::uint64_t* sums = rowSums(y);
        for (std::int64_t i = 0; i < count; ++i) {
            std::int64_t x = xStart + i * xStep;
            sums[columnCell_[static_cast<std::size_t>(x)]] += row[i * channels + channels - 1];
        }
    }

    std::int64_t sampleWidth() const { return sampleWidth_; }
    std::int64_t sampleHeight() const { return sampleHeight_; }

    // The mean alpha of every cell, rounded to the nearest whole value. Only the first `rows`
    // sample rows when given (their cells complete once the image rows above them are added).
    std::vector<std::uint8_t> plane(std::int64_t rows = -1) const {
        const std::int64_t sampleRows = rows < 0 ? sampleHeight_ : std::min(rows, sampleHeight_);
        std::vector<std::uint8_t> result(static_cast<std::size_t>(sampleRows * sampleWidth_));
        for (std::int64_t cy = 0; cy < sampleRows; ++cy) {
            for (std::int64_t cx = 0; cx < sampleWidth_; ++cx) {
                std::uint64_t count = std::uint64_t{columnCount_[cx]} * rowCount_[cy];
                auto index = static_cast<std::size_t>(cy * sampleWidth_ + cx);
                result[index] = static_cast<std::uint8_t>((sums_[index] + count / 2) / count);
            }
        }
        return result;
    }

private:
    std::uint64_t* rowSums(std::int64_t y) { return sums_.data() + (y * sampleHeight_ / height_) * sampleWidth_; }

    std::int64_t height_;
    std::int64_t sampleWidth_ = 0;
    std::int64_t sampleHeight_ = 0;
    std::vector<std::uint64_t> sums_;
    std::vector<std::uint32_t> columnCell_;
    std::vector<std::int64_t> columnStart_;
    std::vector<std::uint32_t> columnCount_;
    std::vector<std::uint32_t> rowCount_;
};

void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietWarning(png_structp, png_const_charp) {}

// The libpng state of one decode, released on every path.
struct PNGReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE* file = nullptr;
    std::vector<std::uint8_t> row;
    std::optional<AlphaSampler> sampler;
    std::int64_t width = 0;
    std::int64_t height = 0;
    int channels = 0;
    bool plainRGBA = false;  // 8-bit RGBA, not interlaced, as stored
    // Image rows read so far (non-interlaced images only).
    std::int64_t rowsRead = 0;

    ~PNGReader() {
        if (png != nullptr) {
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        }
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};

enum class Stage { failed, finished, topRowsRead };

// The image rows that hold the sample's top corner boxes: every row whose sample row is above
// the boxes' lower edge.
std::int64_t topRows(std::int64_t width, std::int64_t height) {
    const std::int64_t sh = ImageProbe::sampleDimensions(width, height).second;
    const std::int64_t boxRows = std::max<std::int64_t>(1, std::llround(static_cast<double>(sh) * ImageProbe::cornerShare));
    std::int64_t rows = 0;
    while (rows < height && rows * sh / height < boxRows) {
        ++rows;
    }
    return rows;
}

// Starts the decode: reads the header, and for a non-interlaced image the rows up to the bottom
// of the top corner boxes (Stage::topRowsRead); an interlaced image is read whole. Every libpng
// failure returns here through longjmp and gives Stage::failed; nothing with a destructor lives
// in this frame.
Stage decodeStart(PNGReader& reader) {
    png_structp png = reader.png;
    png_infop info = reader.info;
    if (setjmp(png_jmpbuf(png)) != 0) {
        return Stage::failed;
    }
    png_init_io(png, reader.file);
    png_set_user_limits(png, ImageProbe::maxSide, ImageProbe::maxSide);
    png_set_chunk_cache_max(png, 128);
    png_set_chunk_malloc_max(png, 4 * 1024 * 1024);
    // The chunk CRCs already guard the compressed data; the zlib checksum of the inflated bytes
    // only costs time here.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(png, info);
    reader.plainRGBA = png_get_color_type(png, info) == PNG_COLOR_TYPE_RGBA && png_get_bit_depth(png, info) == 8 &&
                       png_get_interlace_type(png, info) == PNG_INTERLACE_NONE;

    png_set_expand(png);   // palette to RGB, grey below 8 bits to 8 bits, tRNS to an alpha channel
    png_set_scale_16(png); // 16 bits to 8, rounded
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER); // opaque alpha where the image has none
    png_read_update_info(png, info);

    const std::int64_t width = png_get_image_width(png, info);
    const std::int64_t height = png_get_image_height(png, info);
    const int channels = png_get_channels(png, info);
    if (width <= 0 || height <= 0 || (channels != 2 && channels != 4) || png_get_bit_depth(png, info) != 8) {
        return Stage::failed;
    }
    reader.width = width;
    reader.height = height;
    reader.channels = channels;
    reader.row.resize(png_get_rowbytes(png, info));
    reader.sampler.emplace(width, height);
    AlphaSampler& sampler = *reader.sampler;
    std::uint8_t* row = reader.row.data();

    if (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
        const std::int64_t top = topRows(width, height);
        for (std::int64_t y = 0; y < top; ++y) {
            png_read_row(png, row, nullptr);
            sampler.addRow(row, channels, y);
            reader.rowsRead = y + 1;
        }
        return Stage::topRowsRead;
    }
    // Without libpng's own interlace handling each pass arrives as its own small image; every
    // pixel goes straight to its place in the sample.
    const auto w = static_cast<png_uint_32>(width);
    const auto h = static_cast<png_uint_32>(height);
    for (int pass = 0; pass < 7; ++pass) {
        const std::int64_t columns = PNG_PASS_COLS(w, pass);
        const std::int64_t rows = PNG_PASS_ROWS(h, pass);
        if (columns == 0 || rows == 0) {
            continue;
        }
        for (std::int64_t j = 0; j < rows; ++j) {
            png_read_row(png, row, nullptr);
            sampler.addPixels(row, channels, PNG_ROW_FROM_PASS_ROW(j, pass), PNG_PASS_START_COL(pass),
                              std::int64_t{1} << PNG_PASS_COL_SHIFT(pass), columns);
        }
    }
    return Stage::finished;
}

// Reads the remaining rows of a non-interlaced image, as decodeStart does.
bool decodeRest(PNGReader& reader) {
    png_structp png = reader.png;
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    AlphaSampler& sampler = *reader.sampler;
    std::uint8_t* row = reader.row.data();
    for (std::int64_t y = reader.rowsRead; y < reader.height; ++y) {
        png_read_row(png, row, nullptr);
        sampler.addRow(row, reader.channels, y);
    }
    reader.rowsRead = reader.height;
    return true;
}

// The corner boxes of a sample: width and height of each box.
std::pair<std::int64_t, std::int64_t> cornerBox(std::int64_t width, std::int64_t height) {
    return {std::max<std::int64_t>(1, std::llround(static_cast<double>(width) * ImageProbe::cornerShare)),
            std::max<std::int64_t>(1, std::llround(static_cast<double>(height) * ImageProbe::cornerShare))};
}

double boxMean(std::span<const std::uint8_t> alpha, std::int64_t width, std::int64_t left, std::int64_t top,
               std::int64_t cw, std::int64_t ch) {
    std::uint64_t sum = 0;
    for (std::int64_t y = top; y < top + ch; ++y) {
        for (std::int64_t x = left; x < left + cw; ++x) {
            sum += alpha[static_cast<std::size_t>(y * width + x)];
        }
    }
    return static_cast<double>(sum) / static_cast<double>(cw * ch);
}

// When a top corner box of the sample is not clear the image cannot be transparent, whatever
// the rows below hold: the measures of the top band (the higher top box, the clear share of the
// band's sample rows).
std::optional<ImageProbe::Measures> opaqueTop(const AlphaSampler& sampler) {
    const std::int64_t sw = sampler.sampleWidth();
    const std::int64_t sh = sampler.sampleHeight();
    auto [cw, ch] = cornerBox(sw, sh);
    std::vector<std::uint8_t> band = sampler.plane(ch);
    const double corner = std::max(boxMean(band, sw, 0, 0, cw, ch), boxMean(band, sw, sw - cw, 0, cw, ch));
    if (corner < ImageProbe::clearAlpha) {
        return std::nullopt;
    }
    std::size_t clear = 0;
    for (std::uint8_t value : band) {
        clear += value < ImageProbe::clearAlpha ? 1 : 0;
    }
    return ImageProbe::Measures{corner, static_cast<double>(clear) / static_cast<double>(band.size())};
}

} // namespace

std::pair<std::int64_t, std::int64_t> ImageProbe::sampleDimensions(std::int64_t width, std::int64_t height) {
    width = std::max<std::int64_t>(width, 1);
    height = std::max<std::int64_t>(height, 1);
    const std::int64_t longest = std::max(width, height);
    if (longest <= sampleSize) {
        return {width, height};
    }
    auto scaled = [&](std::int64_t side) {
        return std::max<std::int64_t>(1, std::llround(static_cast<double>(side) * sampleSize / longest));
    };
    return {scaled(width), scaled(height)};
}

ImageProbe::Measures ImageProbe::measure(std::span<const std::uint8_t> alpha, std::int64_t width,
                                         std::int64_t height) {
    if (width <= 0 || height <= 0 || alpha.empty() ||
        static_cast<std::uint64_t>(alpha.size()) / static_cast<std::uint64_t>(width) <
            static_cast<std::uint64_t>(height)) {
        return {};
    }
    auto [cw, ch] = cornerBox(width, height);
    const std::int64_t right = width - cw;
    const std::int64_t bottom = height - ch;
    Measures result;
    result.cornerAlpha = std::max({boxMean(alpha, width, 0, 0, cw, ch), boxMean(alpha, width, right, 0, cw, ch),
                                   boxMean(alpha, width, 0, bottom, cw, ch), boxMean(alpha, width, right, bottom, cw, ch)});

    const auto count = static_cast<std::size_t>(width * height);
    std::size_t clear = 0;
    for (std::size_t i = 0; i < count; ++i) {
        clear += alpha[i] < clearAlpha ? 1 : 0;
    }
    result.clearShare = static_cast<double>(clear) / static_cast<double>(count);
    return result;
}

std::optional<ImageProbe> ImageProbe::read(const std::filesystem::path& url, Decoder decoder) {
    int fd = ::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<PNGHeader> header = PNGHeader::read(fd);
    if (!header) {
        ::close(fd);
        return std::nullopt;
    }
    if (!header->hasAlpha) {
        ::close(fd);
        return ImageProbe{*header, false, 255, 0};
    }

    PNGReader reader;
    reader.file = ::fdopen(fd, "rb");
    if (reader.file == nullptr) {
        ::close(fd);
        return std::nullopt;
    }
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    if (reader.png == nullptr) {
        return std::nullopt;
    }
    reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr) {
        return std::nullopt;
    }
    Stage stage = decodeStart(reader);
    if (stage == Stage::failed) {
        return std::nullopt;
    }
    if (stage == Stage::topRowsRead) {
        if (auto top = opaqueTop(*reader.sampler)) {
            return ImageProbe{*header, false, top->cornerAlpha, top->clearShare};
        }
        bool fast = false;
        if (decoder == Decoder::fastest && reader.plainRGBA) {
            AlphaSampler sampler(reader.width, reader.height);
            fast = RGBAAlphaReader::read(::fileno(reader.file), reader.width, reader.height,
                                         [&](const std::uint8_t* alpha, std::int64_t y) { sampler.addRow(alpha, 1, y); });
            if (fast) {
                reader.sampler.emplace(std::move(sampler));
            }
        }
        if (!fast && !decodeRest(reader)) {
            return std::nullopt;
        }
    }
    std::vector<std::uint8_t> plane = reader.sampler->plane();
    Measures measures = measure(plane, reader.sampler->sampleWidth(), reader.sampler->sampleHeight());
    ImageProbe probe{*header, false, measures.cornerAlpha, measures.clearShare};
    probe.isTransparent = measures.clearShare >= minClearShare && measures.cornerAlpha < clearAlpha;
    return probe;
}

} // namespace korvanta
