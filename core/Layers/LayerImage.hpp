#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/Layers/Float3.hpp"
#include "core/Layers/LayerBox.hpp"
#include "core/Layers/Plane.hpp"

namespace korvanta {

// The picture every layer step works on: width × height pixels of single-precision red, green,
// blue and alpha, sRGB-encoded colour with straight alpha, rows from the top and pixels from the
// left. Every operation returns a new image and leaves the receiver alone. The pixels are a Plane:
// their blocks are reused from image to image.
//
// The members are spread over several files: LayerImage.cpp (storage, geometry, compositing,
// masks, 8-bit pixels), LayerImageFiles.cpp (PNG and other files), LayerImageTone.cpp and LayerImageColour.cpp (tone
// and colour operations), LayerImageSheets.cpp (contact sheets on a Canvas).
class LayerImage {
public:
    // The error of every layer image operation; what() is the whole lower-case sentence.
    class Failure : public std::runtime_error {
    public:
        explicit Failure(const std::string& description) : std::runtime_error(description) {}
        std::string description() const { return what(); }
    };

    using Pixel = std::array<float, 4>;
    // One value per pixel, row-major: 1 where the pixel belongs, 0 elsewhere.
    using Mask = std::vector<std::uint8_t>;
    // A labelled item of a sheet.
    using Item = std::pair<std::string, LayerImage>;

    static constexpr int tileSide = 1024;
    static constexpr int referenceSide = 1254;
    static constexpr int outlineCell = 160;
    // Rec. 709 weights, applied to the sRGB-encoded values (a luma).
    static constexpr Float3 luma{0.2126f, 0.7152f, 0.0722f};

    // Construction. Sizes below 1 or a pixel count other than width × height × 4 throw Failure.
    LayerImage(int width, int height, Plane pixels);
    LayerImage(int width, int height, Pixel fill);
    LayerImage(int side, Pixel fill);
    // Un-premultiplies (in the given buffer, which becomes the image's): alpha is clamped to
    // 0...1; colours are divided by the given alpha and clamped, or become 0 where the clamped
    // alpha is at most 0.0001.
    static LayerImage fromPremultiplied(int width, int height, Plane premultiplied);

    int width() const { return width_; }
    int height() const { return height_; }
    const Plane& pixels() const { return pixels_; }
    Plane& pixels() { return pixels_; }
    Pixel at(int x, int y) const;
    void set(int x, int y, Pixel value);
    bool isSquare() const { return width_ == height_; }

    // A copy of the pixels with red, green and blue multiplied by alpha.
    Plane premultiplied() const;
    // The smallest box holding every pixel whose alpha is strictly above the threshold.
    std::optional<LayerBox> alphaBounds(float threshold) const;

    // Files: any PNG, JPEG or WebP the raster kit decodes, its values taken as sRGB; "cannot read
    // {file} as an image" otherwise. Writing makes an 8-bit RGBA PNG and replaces the file
    // atomically; "cannot encode {file}", or the atomic write's StoreError.
    static LayerImage read(const std::filesystem::path& file);
    void write(const std::filesystem::path& file) const;
    // 8-bit pixels: straight sRGB RGBA, width × height × 4 bytes.
    static LayerImage fromEightBit(int width, int height, std::span<const std::uint8_t> rgba);
    // Every value clipped to 0...1, times 255, rounded to the nearest integer.
    std::vector<std::uint8_t> eightBit() const;

    // Geometry and compositing.
    LayerImage cropped(const LayerBox& box) const;
    // A windowed-sinc (Lanczos-3) resampling of the premultiplied values.
    LayerImage resized(int width, int height) const;
    LayerImage resized(int side) const { return resized(side, side); }
    // The same resampling of a four-channel plane as it stands (callers pass premultiplied values).
    static Plane resampled(const Plane& plane, int width, int height, int newWidth, int newHeight);
    // Porter-Duff source-over: the receiver over the image underneath (same size).
    LayerImage over(const LayerImage& bottom) const;
    static LayerImage checkerboard(int width, int height, int square);
    LayerImage onCheckerboard(int square) const;
    // The image (square) with its alpha multiplied by the tile silhouette filling its whole side;
    // colours stay. A missing tile mask throws TileShape::Unfit.
    LayerImage maskedToTile() const;

    // Masks: alpha strictly above 0.5; the square dilation of a mask by a radius.
    Mask mask() const;
    static Mask dilated(const Mask& mask, int width, int height, int radius);

    // Tone and colour operations.
    struct TileCut;
    static TileCut tile(const LayerImage& pick);
    LayerImage unkeyedMagenta() const;
    // The three neighbourhood radii of the magenta key removal for an image width.
    static std::array<int, 3> keyRadii(int width);
    Float3 keyColour(Float3 near) const;
    static Plane boxSums(const Plane& plane, int channels, int width, int height, int radius);
    LayerImage unkeyedBlack() const;
    bool hasAlpha() const;
    bool isOnMagenta() const;
    LayerImage greyed() const;
    std::vector<int> solidInside() const;
    struct Matched;
    std::optional<Matched> matched(const LayerImage& reference) const;
    std::optional<LayerImage> recoloured(const LayerImage& reference) const;
    std::optional<LayerImage> recolouredToColour(Float3 colour) const;
    LayerImage dimmed(float factor) const;
    LayerImage toned(Float3 tone) const;
    std::optional<LayerImage> withoutCast(Float3 cast) const;
    LayerImage lifted() const;
    LayerImage inverted() const;

    // Colour maths shared by the layer measures.
    static float toe(float lightness);
    static float toeInverse(float lightness);
    static Float3 oklab(Float3 rgb);
    static Float3 linearRGB(Float3 oklab);
    static Float3 srgbInGamut(Float3 oklab);
    // (hue in degrees, saturation, value).
    static Float3 hsv(Float3 rgb);
    // (Lr, a, b) medians over the listed pixels; nothing for fewer than 400.
    static std::optional<Float3> medianColour(const LayerImage& image, const std::vector<int>& indices);
    // Linear interpolation between closest ranks of ascending values (not empty), p in 0...100.
    static float percentile(std::span<const float> sorted, float percent);
    // The perceptual lightness toe(L) of every pixel; alpha is ignored.
    Plane lightness() const;
    // The Oklab colour of every pixel; alpha is ignored.
    std::vector<Float3> oklabPlane() const;

    // Contact sheets (drawn on a Canvas, returned as opaque images).
    static LayerImage sheet(const std::vector<std::vector<Item>>& rows, int cell);
    // The image as a sheet's cell of that side shows it: scaled so that its longer side is the
    // cell's. A sheet of such thumbnails draws them as they are, so a caller with many large
    // pictures can keep only their thumbnails.
    LayerImage thumbnail(int cell) const;
    LayerImage gridOverlay(int step, int labelEvery, const std::optional<LayerBox>& box) const;
    static LayerImage zoom(const std::vector<Item>& items, const LayerBox& box, int minSide);
    static std::vector<LayerBox> outlineBoxes(const Mask& mask, const Mask& hidden, int side, int cell, int margin);
    static std::vector<LayerImage> cropSheets(const std::vector<Item>& items, const std::vector<LayerBox>& boxes,
                                              int columns, int rows);

    friend bool operator==(const LayerImage&, const LayerImage&) = default;

private:
    int width_;
    int height_;
    Plane pixels_;
};

struct LayerImage::TileCut {
    LayerImage tile;      // tileSide × tileSide
    LayerImage reference; // referenceSide × referenceSide
};

struct LayerImage::Matched {
    LayerImage image;
    Float3 shift; // (Lr, a, b) added
};

} // namespace korvanta
