/*
 * Makes the ground around an icon tile transparent by two routes, which cut tries in turn on the
 * same decoded image. The first models the ground from the four corners as a colour segment,
 * floods it from the border and takes its colour out of a two-pixel rim. The second clusters the
 * colours of the whole border band and floods through pixels near one of them. Both keep one flag
 * per pixel, where true means ground, and both results must pass looksLikeATile before they are
 * written.
 */
#include "core/Generator/BackgroundCutout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Base/FileBytes.hpp"
#include "core/Generator/ImageFailure.hpp"
#include "core/Generator/TileShape.hpp"
#include "core/Image/ImageDecoder.hpp"
#include "core/Image/RasterError.hpp"

namespace korvanta {

namespace fs = std::filesystem;
using Colour = BackgroundCutout::Colour;

namespace {

// Leaves out the root, which is enough to compare two distances. A fixed limit must then be
// squared too, as subject does with its tolerance.
double squared(const Colour& a, const Colour& b) {
    const double r = a[0] - b[0], g = a[1] - b[1], bl = a[2] - b[2];
    return r * r + g * g + bl * bl;
}

double distance(const Colour& a, const Colour& b) { return std::sqrt(squared(a, b)); }

// Clamps before the cast, because converting a double outside the range of a byte is undefined in
// C++. fade relies on this: its division can give values such as -60 or 300.
std::uint8_t roundedByte(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
}

// Calls visit(neighbour) for the four edge neighbours of pixel i inside a side x side image.
template <typename Visit>
void neighbours(std::int64_t i, std::int64_t side, Visit&& visit) {
    // Splitting the index into column and row keeps a step from wrapping to the next row: with
    // side 4, pixel 3 is in column 3, so pixel 4 is not its neighbour.
    const std::int64_t x = i % side, y = i / side;
    if (x + 1 < side) {
        visit(i + 1);
    }
    if (x > 0) {
        visit(i - 1);
    }
    if (y + 1 < side) {
        visit(i + side);
    }
    if (y > 0) {
        visit(i - side);
    }
}

// Floods from every border pixel for which `passable` holds, through passable neighbours.
template <typename Passable>
std::vector<bool> floodFromBorder(std::int64_t side, Passable&& passable) {
    const std::int64_t count = side * side;
    std::vector<bool> marked(static_cast<std::size_t>(count), false);
    std::vector<std::int64_t> stack;
    // Marks a pixel when it is pushed, not when it is popped, so each pixel enters the stack at
    // most once. That also covers the corners, which the border loop offers twice.
    auto seed = [&](std::int64_t i) {
        if (!marked[static_cast<std::size_t>(i)] && passable(i)) {
            marked[static_cast<std::size_t>(i)] = true;
            stack.push_back(i);
        }
    };
    for (std::int64_t k = 0; k < side; ++k) {
        seed(k);
        seed((side - 1) * side + k);
        seed(k * side);
        seed(k * side + side - 1);
    }
    // An explicit stack instead of recursion: a flood can cover the entire image, a depth the call
    // stack may not bear.
    while (!stack.empty()) {
        const std::int64_t i = stack.back();
        stack.pop_back();
        neighbours(i, side, seed);
    }
    return marked;
}

} // namespace

std::string BackgroundCutout::rawValue(Method method) { return method == Method::ground ? "ground" : "subject"; }

// Projects p onto the segment and clamps to its ends. From (0,0,0) to (100,100,100), p =
// (50,50,80) gives s = 18000 / 30000 = 0.6 and the answer (60,60,60), about 24.5 away from p and
// so within groundTolerance.
Colour BackgroundCutout::Ground::nearest(const Colour& p) const {
    const Colour d{end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const double length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // A flat ground has length 0, which must not reach the division.
    if (!(length > 0)) {
        return start;
    }
    const double s = std::clamp(((p[0] - start[0]) * d[0] + (p[1] - start[1]) * d[1] + (p[2] - start[2]) * d[2]) / length,
                                0.0, 1.0);
    return {start[0] + s * d[0], start[1] + s * d[1], start[2] + s * d[2]};
}

// Undoes the premultiplication so that colours can be compared with the ground whatever their
// alpha. A stored 50 at alpha 128 becomes 50 * 255 / 128 = 99.6, rounded to 100. An empty or
// non-square bitmap gives nothing, since later steps index with a single side.
std::optional<BackgroundCutout::Pixels> BackgroundCutout::Pixels::from(const Bitmap& bitmap) {
    if (bitmap.empty() || bitmap.width() != bitmap.height()) {
        return std::nullopt;
    }
    const Bitmap drawn = bitmap.premultiplied();
    Pixels pixels;
    pixels.side = drawn.width();
    pixels.bytes.assign(drawn.data(), drawn.data() + drawn.byteCount());
    for (std::size_t i = 0; i < pixels.bytes.size(); i += 4) {
        const unsigned a = pixels.bytes[i + 3];
        // Alpha 255 needs no change, and alpha 0 would divide by zero.
        if (a == 0 || a == 255) {
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            pixels.bytes[i + c] = roundedByte(pixels.bytes[i + c] * 255.0 / a);
        }
    }
    return pixels;
}

Colour BackgroundCutout::Pixels::color(std::int64_t i) const {
    const std::uint8_t* p = bytes.data() + i * 4;
    return {static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
}

void BackgroundCutout::Pixels::clear(std::int64_t i) { std::fill_n(bytes.begin() + i * 4, 4, std::uint8_t{0}); }

// Solves pixel = t * foreground + (1 - t) * g for the foreground. With t = 0.5, a channel of 150
// over a ground of 100 becomes (150 - 50) / 0.5 = 200, and alpha 255 becomes 128. With t = 1
// nothing changes.
void BackgroundCutout::Pixels::fade(std::int64_t i, double t, const Colour& g) {
    // So small a t would leave an alpha of about 1 at most, and dividing by it would blow up
    // rounding noise or, at 0, have no result.
    if (t <= 0.004) {
        clear(i);
        return;
    }
    std::uint8_t* p = bytes.data() + i * 4;
    for (int c = 0; c < 3; ++c) {
        p[c] = roundedByte((p[c] - (1 - t) * g[static_cast<std::size_t>(c)]) / t);
    }
    p[3] = roundedByte(t * p[3]);
}

Bitmap BackgroundCutout::Pixels::bitmap() const {
    Bitmap result(side, side);
    std::copy(bytes.begin(), bytes.end(), result.data());
    return result;
}

// The size check protects the copy in bitmap, which fills a side x side buffer from bytes whatever
// their length. Colours are premultiplied again here because Pixels holds them straight.
void BackgroundCutout::Pixels::write(const fs::path& url) const {
    if (side <= 0 || bytes.size() != static_cast<std::size_t>(side * side * 4)) {
        throw ImageFailure::noImage("cannot draw the cut-out render");
    }
    TileShape::writePNG(bitmap().premultiplied(), url);
}

// Fits two colours to four corner patches of q x q pixels: a side of 1024 gives q = 20 and 1600
// samples. When the corners do not fit one colour segment the answer is nothing, and clearGround
// gives up.
std::optional<BackgroundCutout::Ground> BackgroundCutout::groundPalette(const Pixels& pixels) {
    const std::int64_t side = pixels.side;
    const std::int64_t q = side < 400 ? 8 : side / 50;
    if (side < q) {
        return std::nullopt;
    }
    std::vector<Colour> samples;
    for (auto [ox, oy] : std::array<std::pair<std::int64_t, std::int64_t>, 4>{
             {{0, 0}, {side - q, 0}, {0, side - q}, {side - q, side - q}}}) {
        for (std::int64_t y = oy; y < oy + q; ++y) {
            for (std::int64_t x = ox; x < ox + q; ++x) {
                samples.push_back(pixels.color(y * side + x));
            }
        }
    }
    // The channel sum stands in for brightness. Starting from the darkest and the brightest sample
    // sets the two centres apart, as the two tones of a checkerboard need.
    auto sum = [](const Colour& c) { return c[0] + c[1] + c[2]; };
    Colour a = samples.front(), b = samples.front();
    for (const Colour& s : samples) {
        if (sum(s) < sum(a)) {
            a = s;
        }
        if (sum(s) > sum(b)) {
            b = s;
        }
    }
    // Eight rounds of two-means: each sample joins its nearer centre, a tie going to a, then each
    // centre moves to the mean of its samples. A centre without samples keeps its place, which
    // also avoids dividing by zero.
    for (int round = 0; round < 8; ++round) {
        Colour sa{}, sb{};
        std::int64_t na = 0, nb = 0;
        for (const Colour& s : samples) {
            Colour& target = squared(s, a) <= squared(s, b) ? sa : sb;
            (squared(s, a) <= squared(s, b) ? na : nb) += 1;
            for (std::size_t c = 0; c < 3; ++c) {
                target[c] += s[c];
            }
        }
        if (na > 0) {
            a = {sa[0] / na, sa[1] / na, sa[2] / na};
        }
        if (nb > 0) {
            b = {sb[0] / nb, sb[1] / nb, sb[2] / nb};
        }
    }
    // Centres this close are treated as one ground colour, so both become their midpoint and
    // nearest returns that flat colour.
    if (distance(a, b) < 30) {
        const Colour mid{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
        a = b = mid;
    }
    const Ground ground{a, b};
    std::size_t near = 0;
    for (const Colour& s : samples) {
        near += distance(s, ground.nearest(s)) <= 30 ? 1 : 0;
    }
    // Up to a tenth of the samples may lie off the segment: of 1600, at least 1440 must be within
    // 30 of it.
    if (static_cast<double>(near) >= 0.9 * static_cast<double>(samples.size())) {
        return ground;
    }
    return std::nullopt;
}

// Labels each piece of non-ground pixels connected by edges, then turns all but the largest into
// ground. Flags change in one direction only, from foreground to ground, so holes stay as they
// are. Among equally large pieces the first met in row order stays, as max_element returns the
// first maximum.
void BackgroundCutout::keepLargestPiece(std::vector<bool>& ground, std::int64_t side) {
    const std::int64_t count = side * side;
    std::vector<std::int32_t> label(static_cast<std::size_t>(count), -1);
    std::vector<std::int64_t> sizes;
    std::vector<std::int64_t> stack;
    for (std::int64_t start = 0; start < count; ++start) {
        if (ground[static_cast<std::size_t>(start)] || label[static_cast<std::size_t>(start)] >= 0) {
            continue;
        }
        const auto piece = static_cast<std::int32_t>(sizes.size());
        sizes.push_back(0);
        label[static_cast<std::size_t>(start)] = piece;
        stack.push_back(start);
        while (!stack.empty()) {
            const std::int64_t i = stack.back();
            stack.pop_back();
            // The piece being flooded is the last one added, so the last size is its count.
            ++sizes.back();
            neighbours(i, side, [&](std::int64_t n) {
                if (!ground[static_cast<std::size_t>(n)] && label[static_cast<std::size_t>(n)] < 0) {
                    label[static_cast<std::size_t>(n)] = piece;
                    stack.push_back(n);
                }
            });
        }
    }
    if (sizes.size() <= 1) {
        return;
    }
    const auto largest = static_cast<std::int32_t>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
    for (std::int64_t i = 0; i < count; ++i) {
        if (label[static_cast<std::size_t>(i)] >= 0 && label[static_cast<std::size_t>(i)] != largest) {
            ground[static_cast<std::size_t>(i)] = true;
        }
    }
}

// Each way out with false comes before the first write to pixels, so a refusal leaves them as they
// were. The order matters: pieces are dropped before the share is measured and the rings are laid,
// so specks count as ground and get no rim.
bool BackgroundCutout::clearGround(Pixels& pixels) {
    const auto ground = groundPalette(pixels);
    if (!ground) {
        return false;
    }
    const std::int64_t side = pixels.side;
    const std::int64_t count = side * side;
    std::vector<bool> flags = floodFromBorder(side, [&](std::int64_t i) {
        const Colour c = pixels.color(i);
        return distance(c, ground->nearest(c)) <= groundTolerance;
    });
    keepLargestPiece(flags, side);
    const auto groundCount = static_cast<double>(std::count(flags.begin(), flags.end(), true));
    const double share = groundCount / static_cast<double>(count);
    // Refuses a cut that found hardly any ground or left little of the image. At side 100 it
    // accepts 200 to 8000 ground pixels.
    if (share < 0.02 || share > 0.8) {
        return false;
    }
    // Rings: 1 next to the ground, 2 next to ring 1.
    std::vector<std::uint8_t> ring(static_cast<std::size_t>(count), 0);
    for (std::int64_t i = 0; i < count; ++i) {
        if (flags[static_cast<std::size_t>(i)]) {
            continue;
        }
        bool touches = false;
        neighbours(i, side, [&](std::int64_t n) { touches = touches || flags[static_cast<std::size_t>(n)]; });
        if (touches) {
            ring[static_cast<std::size_t>(i)] = 1;
        }
    }
    // Needs a pass of its own, after ring 1 is complete. Testing for exactly 1 keeps a 2 set
    // earlier in this pass from spreading further inwards.
    for (std::int64_t i = 0; i < count; ++i) {
        if (flags[static_cast<std::size_t>(i)] || ring[static_cast<std::size_t>(i)] != 0) {
            continue;
        }
        bool touches = false;
        neighbours(i, side, [&](std::int64_t n) { touches = touches || ring[static_cast<std::size_t>(n)] == 1; });
        if (touches) {
            ring[static_cast<std::size_t>(i)] = 2;
        }
    }
    for (std::int64_t i = 0; i < count; ++i) {
        if (flags[static_cast<std::size_t>(i)]) {
            pixels.clear(i);
        } else if (ring[static_cast<std::size_t>(i)] != 0) {
            const Colour c = pixels.color(i);
            const Colour g = ground->nearest(c);
            // Opacity grows with the distance from the ground colour: 45 away gives t = 45 / 90 =
            // 0.5, and 90 or more leaves the pixel as it is. Ring 1 pixels are more than 30 away,
            // or the flood would have taken them, so their t is above a third.
            pixels.fade(i, std::min(distance(c, g) / fadeDistance, 1.0), g);
        }
    }
    return true;
}

// Judges by alpha alone: clear corners, then the bounding box of the pixels that are at least half
// opaque. At side 1000 a box of 600 x 550 has the ratio 1.09 and needs 264000 such pixels. A full
// disc fails, as it fills only about 0.785 of its box.
bool BackgroundCutout::looksLikeATile(const Pixels& pixels) {
    const std::int64_t side = pixels.side;
    if (side == 0) {
        return false;
    }
    auto alpha = [&](std::int64_t x, std::int64_t y) { return pixels.bytes[static_cast<std::size_t>((y * side + x) * 4 + 3)]; };
    if (alpha(0, 0) >= 8 || alpha(side - 1, 0) >= 8 || alpha(0, side - 1) >= 8 || alpha(side - 1, side - 1) >= 8) {
        return false;
    }
    std::int64_t minX = side, maxX = -1, minY = side, maxY = -1, n = 0;
    for (std::int64_t y = 0; y < side; ++y) {
        for (std::int64_t x = 0; x < side; ++x) {
            if (alpha(x, y) >= 128) {
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
                ++n;
            }
        }
    }
    // Without such a pixel maxX is still -1 and the box below would have no meaning.
    if (n == 0) {
        return false;
    }
    const double w = static_cast<double>(maxX - minX + 1), h = static_cast<double>(maxY - minY + 1);
    return w / h > 0.85 && w / h < 1.18 && w >= 0.4 * static_cast<double>(side) && static_cast<double>(n) / (w * h) >= 0.8;
}

std::optional<Bitmap> BackgroundCutout::subject(const Bitmap& image) {
    if (image.empty() || image.width() != image.height()) {
        return std::nullopt;
    }
    const std::int64_t side = image.width();
    const std::int64_t count = side * side;
    const Bitmap straight = image.straight();
    auto colourAt = [&](std::int64_t i) {
        const std::uint8_t* p = straight.data() + i * 4;
        return Colour{static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
    };
    auto clearAt = [&](std::int64_t i) { return straight.data()[i * 4 + 3] < 8; };

    // The ground model: up to eight colour clusters of the border band, seeded evenly along it.
    const std::int64_t band = std::max<std::int64_t>(1, side / 64);
    // Nearly clear pixels are left out, since they show hardly any colour. With a wholly clear
    // border, samples and centres stay empty and the flood below goes through clear pixels alone.
    std::vector<Colour> samples;
    for (std::int64_t y = 0; y < side; ++y) {
        for (std::int64_t x = 0; x < side; ++x) {
            if ((x < band || y < band || x >= side - band || y >= side - band) && !clearAt(y * side + x)) {
                samples.push_back(colourAt(y * side + x));
            }
        }
    }
    std::vector<Colour> centres;
    if (!samples.empty()) {
        constexpr std::size_t clusters = 8;
        // Samples are in row order, so 800 of them give seeds at indexes 0, 100 and so on up to
        // 700. With fewer than eight samples some seeds repeat.
        for (std::size_t k = 0; k < clusters; ++k) {
            centres.push_back(samples[k * samples.size() / clusters]);
        }
        std::vector<std::size_t> owner(samples.size(), 0);
        for (int round = 0; round < 10; ++round) {
            std::vector<Colour> sums(centres.size(), Colour{});
            std::vector<std::size_t> counts(centres.size(), 0);
            for (std::size_t s = 0; s < samples.size(); ++s) {
                std::size_t best = 0;
                for (std::size_t k = 1; k < centres.size(); ++k) {
                    // The strict comparison gives ties to the lower index, so of two equal centres
                    // the later one gets no samples in that round and stays where it is.
                    if (squared(samples[s], centres[k]) < squared(samples[s], centres[best])) {
                        best = k;
                    }
                }
                owner[s] = best;
                ++counts[best];
                for (std::size_t c = 0; c < 3; ++c) {
                    sums[best][c] += samples[s][c];
                }
            }
            for (std::size_t k = 0; k < centres.size(); ++k) {
                if (counts[k] > 0) {
                    centres[k] = {sums[k][0] / counts[k], sums[k][1] / counts[k], sums[k][2] / counts[k]};
                }
            }
        }
        // Clusters of stray border pixels (under 2 % of the band) do not describe the ground.
        std::vector<std::size_t> counts(centres.size(), 0);
        for (std::size_t s = 0; s < samples.size(); ++s) {
            ++counts[owner[s]];
        }
        std::vector<Colour> kept;
        for (std::size_t k = 0; k < centres.size(); ++k) {
            // The largest of eight clusters holds at least an eighth of the samples, so at least
            // one centre passes.
            if (static_cast<double>(counts[k]) >= 0.02 * static_cast<double>(samples.size())) {
                kept.push_back(centres[k]);
            }
        }
        centres = std::move(kept);
    }
    // Ground: clear pixels, and pixels near a ground colour, reachable from the border.
    constexpr double tolerance = 48;
    std::vector<bool> ground = floodFromBorder(side, [&](std::int64_t i) {
        if (clearAt(i)) {
            return true;
        }
        const Colour c = colourAt(i);
        // The squared limit is 2304: a pixel 40 off in one channel passes with 1600, one 40 off in
        // two channels does not with 3200.
        return std::any_of(centres.begin(), centres.end(),
                           [&](const Colour& centre) { return squared(c, centre) <= tolerance * tolerance; });
    });
    // Clean-up: only the largest piece of foreground stays (specks go), and whatever ground it
    // encloses is part of it (holes close).
    keepLargestPiece(ground, side);
    // Floods over the flags as keepLargestPiece left them, so dropped specks are now passable.
    // Ground that the border cannot reach is not in outside and thus counts as foreground.
    const std::vector<bool> outside = floodFromBorder(side, [&](std::int64_t i) { return ground[static_cast<std::size_t>(i)]; });
    std::int64_t foreground = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        foreground += outside[static_cast<std::size_t>(i)] ? 0 : 1;
    }
    // All foreground means that no ground was found, and none means that nothing would be left to
    // show.
    if (foreground == 0 || foreground == count) {
        return std::nullopt;
    }
    Bitmap result = straight;
    for (std::int64_t i = 0; i < count; ++i) {
        std::uint8_t* p = result.data() + i * 4;
        if (outside[static_cast<std::size_t>(i)]) {
            p[0] = p[1] = p[2] = p[3] = 0;
            continue;
        }
        // A soft edge: foreground pixels touching the ground keep half their alpha.
        bool edge = false;
        neighbours(i, side, [&](std::int64_t n) { edge = edge || outside[static_cast<std::size_t>(n)]; });
        if (edge) {
            // Rounds up, so 255 becomes 128, which looksLikeATile still counts as opaque, and 1
            // stays 1.
            p[3] = static_cast<std::uint8_t>((p[3] + 1) / 2);
        }
    }
    return result;
}

// Both methods start from the same image: clearGround works on the copy made by Pixels::from, so a
// failed first try does not spoil the input of subject. Errors in reading, decoding or the second
// write end in the outer catch and give nothing.
std::optional<BackgroundCutout::Method> BackgroundCutout::cut(const fs::path& source, const fs::path& destination) {
    try {
        const auto bytes = FileBytes::readRegular(source);
        if (!bytes) {
            return std::nullopt;
        }
        const Bitmap image = ImageDecoder::decode(*bytes).bitmap;
        if (image.width() != image.height() || image.width() < 64) {
            return std::nullopt;
        }
        if (auto pixels = Pixels::from(image)) {
            if (clearGround(*pixels) && looksLikeATile(*pixels)) {
                // Without a catch of its own, a failed write would reach the outer one and end the
                // cut before subject has run.
                try {
                    pixels->write(destination);
                    return Method::ground;
                } catch (const std::exception&) {
                    // The subject method is tried next.
                }
            }
        }
        if (const auto masked = subject(image)) {
            const auto pixels = Pixels::from(*masked);
            if (pixels && looksLikeATile(*pixels)) {
                pixels->write(destination);
                return Method::subject;
            }
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace korvanta
