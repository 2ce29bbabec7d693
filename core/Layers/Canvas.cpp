/*
 * Paints rectangles, images and text labels onto one opaque 8-bit RGBA sheet. fill, draw and label
 * all paint through blend, which does the source-over sum, so later calls cover earlier ones. Text
 * first goes through fitted and measure, then is rendered glyph by glyph with a FreeType face that
 * is loaded on first use and kept. The face's size and transform are state shared by measure and
 * label. finish copies the sheet out as a LayerImage.
 */
#include "core/Layers/Canvas.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace korvanta {

namespace {

// Malformed input does not stop the decoding: a bad lead byte, a cut-off sequence or a wrong
// continuation byte gives U+FFFD and moves on by one byte, so the next good character is still
// found.
std::vector<char32_t> codePoints(const std::string& text) {
    std::vector<char32_t> result;
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < text.size()) {
        unsigned char lead = byte(i);
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
            result.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Drops the length bits of the lead byte. For the bytes C3 A9, extra is 1 and C3 & 1F is
        // 3; the loop then shifts in hex 29, giving U+00E9.
        char32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            unsigned char next = byte(i + static_cast<std::size_t>(k));
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            value = (value << 6) | (next & 0x3F);
        }
        if (!valid) {
            result.push_back(0xFFFD);
            ++i;
            continue;
        }
        result.push_back(value);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return result;
}

// Rectangles round their edges, not their sizes, so neighbours meet without a gap or overlap: one
// from 0.4 to 1.6 covers pixels 0 and 1, and one starting at 1.6 begins at pixel 2.
int edge(double v) { return static_cast<int>(std::lround(v)); }

} // namespace

struct Canvas::Font {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The face belongs to the library and so goes first. The null checks let a Font whose loading
    // stopped half-way be destroyed.
    ~Font() {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }
};

Canvas::Canvas(int width, int height, int grey) : width_(width), height_(height) {
    if (width < 1 || height < 1 || static_cast<std::int64_t>(width) * height > maxPixels) {
        throw LayerImage::Failure("cannot make a " + std::to_string(width) + "x" + std::to_string(height) + " sheet");
    }
    auto level = static_cast<std::uint8_t>(std::clamp(grey, 0, 255));
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, level);
    for (std::size_t i = 3; i < pixels_.size(); i += 4) {
        pixels_[i] = 255;
    }
}

Canvas::~Canvas() = default;

std::string Canvas::fontPath() {
    static const char* const candidates[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
        "/usr/share/fonts/opentype/inter/Inter-Bold.otf",
        "/usr/share/fonts/truetype/inter/Inter-Bold.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    };
    for (const char* candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return {};
}

Canvas::Font& Canvas::font() {
    if (font_) {
        return *font_;
    }
    auto made = std::make_unique<Font>();
    std::string path = fontPath();
    // Tested in this order because each step needs the one before. font_ is set only on success,
    // so after a failure the half-made Font is freed and the next call tries again.
    if (path.empty() || FT_Init_FreeType(&made->library) != 0 ||
        FT_New_Face(made->library, path.c_str(), 0, &made->face) != 0) {
        throw LayerImage::Failure("cannot load a label font: install fonts-dejavu-core");
    }
    font_ = std::move(made);
    return *font_;
}

// Takes straight colour in 0 to 1 and multiplies by alpha itself. Black at 2/3 over grey 240 gives
// 240 / 3 = 80, and alpha 170 + 85 = 255, so the sheet stays opaque. Pixels off the sheet are
// skipped, which is why label does no clipping of its own.
void Canvas::blend(int x, int y, double r, double g, double b, double a) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || a <= 0.0) {
        return;
    }
    a = std::min(a, 1.0);
    std::uint8_t* p = pixels_.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4;
    const double source[4] = {r * a * 255.0, g * a * 255.0, b * a * 255.0, a * 255.0};
    for (int c = 0; c < 4; ++c) {
        double v = source[c] + p[c] * (1.0 - a);
        p[c] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
}

void Canvas::fill(const Rect& rect, const Colour& colour) {
    int x0 = std::max(edge(rect.x), 0);
    int y0 = std::max(edge(rect.y), 0);
    int x1 = std::min(edge(rect.x + rect.width), width_);
    int y1 = std::min(edge(rect.y + rect.height), height_);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            blend(x, y, colour[0], colour[1], colour[2], colour[3]);
        }
    }
}

void Canvas::draw(const LayerImage& image, const Rect& rect, Quality quality) {
    int x0 = edge(rect.x);
    int y0 = edge(rect.y);
    int w = edge(rect.x + rect.width) - x0;
    int h = edge(rect.y + rect.height) - y0;
    if (w < 1 || h < 1) {
        return;
    }
    // Resampling is clipped to the canvas: nothing is made for pixels outside it.
    int cx0 = std::max(x0, 0), cy0 = std::max(y0, 0);
    int cx1 = std::min(x0 + w, width_), cy1 = std::min(y0 + h, height_);
    if (cx0 >= cx1 || cy0 >= cy1) {
        return;
    }
    // resized makes the whole w x h image even if the canvas shows only a part of it, so a
    // rectangle above maxPixels uses the nearest-pixel loop below, whatever quality was asked for.
    if (quality == Quality::high && static_cast<std::int64_t>(w) * h <= maxPixels) {
        LayerImage scaled = image.resized(w, h);
        const Plane& p = scaled.pixels();
        for (int y = cy0; y < cy1; ++y) {
            for (int x = cx0; x < cx1; ++x) {
                // Counted from y0 and x0, not from the clipped start: with x0 = -10, canvas column
                // 0 reads scaled column 10.
                std::size_t i = (static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x - x0)) * 4;
                blend(x, y, std::clamp(p[i], 0.0f, 1.0f), std::clamp(p[i + 1], 0.0f, 1.0f),
                      std::clamp(p[i + 2], 0.0f, 1.0f), std::clamp(p[i + 3], 0.0f, 1.0f));
            }
        }
        return;
    }
    const Plane& p = image.pixels();
    for (int y = cy0; y < cy1; ++y) {
        // Samples at pixel centres: 4 source rows drawn 2 high read rows 1 and 3. The min keeps
        // the index on the last row should rounding reach the end.
        int sy = std::min(static_cast<int>((static_cast<double>(y - y0) + 0.5) * image.height() / h), image.height() - 1);
        for (int x = cx0; x < cx1; ++x) {
            int sx = std::min(static_cast<int>((static_cast<double>(x - x0) + 0.5) * image.width() / w), image.width() - 1);
            std::size_t i = (static_cast<std::size_t>(sy) * static_cast<std::size_t>(image.width()) + static_cast<std::size_t>(sx)) * 4;
            blend(x, y, std::clamp(p[i], 0.0f, 1.0f), std::clamp(p[i + 1], 0.0f, 1.0f), std::clamp(p[i + 2], 0.0f, 1.0f),
                  std::clamp(p[i + 3], 0.0f, 1.0f));
        }
    }
}

Canvas::TextMetrics Canvas::measure(const std::string& text, double size) {
    Font& f = font();
    FT_Set_Char_Size(f.face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64.0)), 72, 72);
    const double scale = size / f.face->units_per_EM;
    TextMetrics metrics;
    metrics.ascent = f.face->ascender * scale;
    metrics.descent = -f.face->descender * scale;
    for (char32_t code : codePoints(text)) {
        FT_UInt glyph = FT_Get_Char_Index(f.face, code);
        if (FT_Load_Glyph(f.face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
            // The unhinted 16.16 advance, the same one label moves its pen by; a glyph that fails
            // to load adds nothing in either place, so box and text agree.
            metrics.width += static_cast<double>(f.face->glyph->linearHoriAdvance) / 65536.0;
        }
    }
    return metrics;
}

namespace {

// pad is added left and right, lift above and below: a regular label is 12 wider and 6 taller than
// its text metrics.
struct Style {
    double size;
    double pad;
    double lift;
};

Style styleOf(Canvas::LabelStyle style) {
    return style == Canvas::LabelStyle::regular ? Style{14.0, 6.0, 3.0} : Style{12.0, 5.0, 2.5};
}

// The UTF-8 text of code points.
std::string utf8(const std::vector<char32_t>& points, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t c = points[i];
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

const std::string ellipsis = "\u2026";

} // namespace

std::pair<double, double> Canvas::labelSize(const std::string& text, LabelStyle style) {
    const Style s = styleOf(style);
    const TextMetrics metrics = measure(text, s.size);
    return {metrics.width + 2.0 * s.pad, metrics.ascent + metrics.descent + 2.0 * s.lift};
}

std::string Canvas::fitted(const std::string& text, LabelStyle style, double maxWidth) {
    if (labelSize(text, style).first <= maxWidth) {
        return text;
    }
    // The longest beginning (whole code points, trailing blanks dropped) that fits with "…".
    const std::vector<char32_t> points = codePoints(text);
    auto shortened = [&](std::size_t count) {
        // So "ab cd" cut to three code points reads "ab…" and not "ab …".
        while (count > 0 && (points[count - 1] == U' ' || points[count - 1] == U'\t')) {
            --count;
        }
        return utf8(points, count) + ellipsis;
    };
    std::size_t low = 0;
    std::size_t high = points.size();
    while (low < high) {
        // Rounding up makes each step shrink the range: low 3 and high 4 test 4, where rounding
        // down would test 3 again and again. If nothing fits, low stays 0 and the ellipsis alone
        // is returned, even if it is wider than maxWidth.
        const std::size_t middle = (low + high + 1) / 2;
        if (labelSize(shortened(middle), style).first <= maxWidth) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return shortened(low);
}

Canvas::Rect Canvas::label(const std::string& given, double x, double y, LabelStyle style, const Colour& textColour,
                           double maxWidth) {
    const Style s = styleOf(style);
    const std::string text = fitted(given, style, maxWidth);
    // Also leaves the shared face at s.size, which the glyph loop relies on since it sets no size
    // itself.
    TextMetrics metrics = measure(text, s.size);
    Rect box{x, y, metrics.width + 2.0 * s.pad, metrics.ascent + metrics.descent + 2.0 * s.lift};
    fill(box, Colour{0.0, 0.0, 0.0, 2.0 / 3.0});

    Font& f = font();
    double penX = x + s.pad;
    const double baseline = y + box.height - (metrics.descent + s.lift);
    for (char32_t code : codePoints(text)) {
        FT_UInt glyph = FT_Get_Char_Index(f.face, code);
        double whole = std::floor(penX);
        // The fraction of the pen position goes to FreeType in 64ths so that spacing stays even:
        // 20.25 puts the glyph at pixel 20 with a shift of 16.
        FT_Vector shift{static_cast<FT_Pos>(std::lround((penX - whole) * 64.0)), 0};
        FT_Set_Transform(f.face, nullptr, &shift);
        if (FT_Load_Glyph(f.face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0) {
            continue;
        }
        const FT_GlyphSlot slot = f.face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        const int left = static_cast<int>(whole) + slot->bitmap_left;
        // bitmap_top counts upwards from the baseline, while y grows downwards.
        const int top = static_cast<int>(std::lround(baseline)) - slot->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned column = 0; column < bitmap.width; ++column) {
                unsigned char coverage = bitmap.buffer[static_cast<std::ptrdiff_t>(row) * bitmap.pitch + column];
                if (coverage != 0) {
                    blend(left + static_cast<int>(column), top + static_cast<int>(row), textColour[0], textColour[1],
                          textColour[2], textColour[3] * coverage / 255.0);
                }
            }
        }
        penX += static_cast<double>(slot->linearHoriAdvance) / 65536.0;
    }
    // The transform stays on the face, so without this reset a glyph loaded later by measure would
    // carry the last shift.
    FT_Set_Transform(f.face, nullptr, nullptr);
    return box;
}

// The bytes already hold colour times alpha, as blend writes them, so only the scale changes. The
// canvas is left as it was and can be painted further.
LayerImage Canvas::finish() const {
    Plane premultiplied(pixels_.size());
    for (std::size_t i = 0; i < pixels_.size(); ++i) {
        premultiplied[i] = static_cast<float>(pixels_[i]) / 255.0f;
    }
    return LayerImage::fromPremultiplied(width_, height_, std::move(premultiplied));
}

} // namespace korvanta
