#include "core/Image/RGBAAlphaReader.hpp"

#include "core/Image/PNGHeader.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <libdeflate.h>

namespace korvanta {

namespace {

// libpng refuses other chunks larger than this (ImageProbe sets the same limit).
constexpr std::uint32_t maxChunkBytes = 4u * 1024 * 1024;
constexpr std::uint64_t maxFileBytes = 256ull << 20;

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool isLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A file's bytes, not cleared before they are read in.
struct FileBytes {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    std::uint8_t& operator[](std::size_t i) { return bytes[i]; }
    std::uint8_t* data() { return bytes.get(); }
};

bool readWhole(int fd, FileBytes& out) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uint64_t>(info.st_size) > maxFileBytes) {
        return false;
    }
    out.size = static_cast<std::size_t>(info.st_size);
    out.bytes.reset(new (std::nothrow) std::uint8_t[std::max<std::size_t>(out.size, 1)]);
    if (!out.bytes) {
        return false;
    }
    std::size_t done = 0;
    while (done < out.size) {
        ssize_t got = ::pread(fd, out.data() + done, out.size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() {
        if (d != nullptr) {
            libdeflate_free_decompressor(d);
        }
    }
};

} // namespace

bool RGBAAlphaReader::read(int fd, std::int64_t width, std::int64_t height,
                           const std::function<void(const std::uint8_t*, std::int64_t)>& row) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    const auto stride = static_cast<std::uint64_t>(width) * 4 + 1;
    const std::uint64_t inflated = stride * static_cast<std::uint64_t>(height);
    if (inflated > maxInflatedBytes) {
        return false;
    }
    FileBytes file;
    if (!readWhole(fd, file) || file.size < 8 || !std::equal(PNGHeader::signature.begin(), PNGHeader::signature.end(), file.data())) {
        return false;
    }
    // The chunks up to the end of the image data. The data of consecutive IDAT chunks is moved
    // down over the chunk heads between them into one stream, [streamStart, streamEnd) of the
    // file's bytes (never over a byte still to be read).
    std::size_t streamStart = 0;
    std::size_t streamEnd = 0;
    std::size_t at = 8;
    bool sawHeader = false;
    bool inImageData = false;
    while (true) {
        if (file.size - at < 12) {
            if (inImageData) {
                break;  // whatever follows the image data is not read
            }
            return false;
        }
        const std::uint32_t length = bigEndian32(&file[at]);
        const std::uint8_t* type = &file[at + 4];
        if (length > 0x7FFFFFFFu || file.size - at - 12 < length) {
            return false;
        }
        if (!isLetter(type[0]) || !isLetter(type[1]) || !isLetter(type[2]) || !isLetter(type[3])) {
            return false;
        }
        const std::uint8_t* data = type + 4;
        const std::uint32_t crc = bigEndian32(data + length);
        if (libdeflate_crc32(0, type, length + 4) != crc) {
            return false;
        }
        const std::string_view name(reinterpret_cast<const char*>(type), 4);
        if (!sawHeader) {
            // IHDR: 8-bit, colour type 6, deflate, standard filters, no interlacing.
            if (name != "IHDR" || length != 13 || bigEndian32(data) != width || bigEndian32(data + 4) != height ||
                data[8] != 8 || data[9] != 6 || data[10] != 0 || data[11] != 0 || data[12] != 0) {
                return false;
            }
            sawHeader = true;
        } else if (name == "IDAT") {
            if (!inImageData) {
                streamStart = streamEnd = at + 8;
            } else {
                std::memmove(file.data() + streamEnd, data, length);
            }
            streamEnd += length;
            inImageData = true;
        } else if (inImageData) {
            break;  // libpng reads no further than the image data
        } else if (!(type[0] & 0x20) || length > maxChunkBytes || name == "tRNS") {
            return false;  // a critical chunk (PLTE, a second IHDR, IEND before data), or one libpng refuses
        }
        at += 12 + std::size_t{length};
    }

    Decompressor decompressor;
    if (decompressor.d == nullptr) {
        return false;
    }
    std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(inflated)]);
    if (!pixels) {
        return false;
    }
    std::size_t usedIn = 0;
    std::size_t madeOut = 0;
    const std::size_t streamSize = streamEnd - streamStart;
    if (libdeflate_zlib_decompress_ex(decompressor.d, file.data() + streamStart, streamSize, pixels.get(),
                                      static_cast<std::size_t>(inflated), &usedIn, &madeOut) != LIBDEFLATE_SUCCESS ||
        madeOut != inflated || usedIn != streamSize) {
        return false;
    }
    for (std::int64_t y = 0; y < height; ++y) {
        if (pixels[static_cast<std::size_t>(static_cast<std::uint64_t>(y) * stride)] > 4) {
            return false;
        }
    }

    const auto w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> above(w, 0);
    std::vector<std::uint8_t> alpha(w, 0);
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* line = pixels.get() + static_cast<std::uint64_t>(y) * stride;
        const std::uint8_t filter = line[0];
        const std::uint8_t* raw = line + 1 + 3;  // the alpha byte of the first pixel
        std::uint8_t* out = alpha.data();
        const std::uint8_t* up = above.data();
        switch (filter) {
        case 0:
            for (std::size_t x = 0; x < w; ++x) {
                out[x] = raw[4 * x];
            }
            break;
        case 1: {
            std::uint8_t left = 0;
            for (std::size_t x = 0; x < w; ++x) {
                left = static_cast<std::uint8_t>(raw[4 * x] + left);
                out[x] = left;
            }
            break;
        }
        case 2:
            for (std::size_t x = 0; x < w; ++x) {
                out[x] = static_cast<std::uint8_t>(raw[4 * x] + up[x]);
            }
            break;
        case 3: {
            unsigned left = 0;
            for (std::size_t x = 0; x < w; ++x) {
                out[x] = static_cast<std::uint8_t>(raw[4 * x] + ((left + up[x]) >> 1));
                left = out[x];
            }
            break;
        }
        default: {
            // Paeth: p = left + up - upLeft and the nearest of the three to p. Each byte needs
            // the one before it, so what does not involve `left` is taken apart from that chain:
            // |p - left| = |up - upLeft|, |p - up| = |left - upLeft| and |p - upLeft| =
            // |left + up - 2 upLeft|. Where the row above does not change (up == upLeft, as in
            // the long runs of clear or opaque pixels of an icon) p is `left` itself.
            int left = 0;
            int upLeft = 0;
            for (std::size_t x = 0; x < w; ++x) {
                const int upper = up[x];
                if (upper == upLeft) {
                    left = static_cast<std::uint8_t>(raw[4 * x] + left);
                    out[x] = static_cast<std::uint8_t>(left);
                    continue;
                }
                const int pa = std::abs(upper - upLeft);
                const int pb = std::abs(left - upLeft);
                const int pc = std::abs(left + upper - 2 * upLeft);
                const int notLeft = pb <= pc ? upper : upLeft;
                const int predicted = pa <= pb && pa <= pc ? left : notLeft;
                left = static_cast<std::uint8_t>(raw[4 * x] + predicted);
                out[x] = static_cast<std::uint8_t>(left);
                upLeft = upper;
            }
            break;
        }
        }
        row(out, y);
        above.swap(alpha);
    }
    return true;
}

} // namespace korvanta
