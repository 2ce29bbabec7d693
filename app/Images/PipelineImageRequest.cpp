#include "app/Images/PipelineImageRequest.hpp"

#include <algorithm>
#include <cmath>

namespace korvanta::app {

PipelineImageRequest::PipelineImageRequest(std::filesystem::path url, FileStamp fileStamp, Kind requestKind,
                                           int pixelSize)
    : imageURL(std::move(url)), stamp(fileStamp), kind(requestKind), pixels(pixelSize) {
    cacheKey = imageURL.string() + "|" + std::to_string(stamp.mtimeNS) + "|" + std::to_string(stamp.size) +
               (kind == Kind::full ? "|f" : "|t") + std::to_string(pixels);
}

std::optional<PipelineImageRequest> PipelineImageRequest::thumb(const IconSnapshot& icon, int pixels) {
    if (!icon.stamp) {
        return std::nullopt;
    }
    return PipelineImageRequest(icon.imageURL, *icon.stamp, Kind::thumb, pixels);
}

std::optional<PipelineImageRequest> PipelineImageRequest::full(const IconSnapshot& icon, int pixels) {
    if (!icon.stamp) {
        return std::nullopt;
    }
    return PipelineImageRequest(icon.imageURL, *icon.stamp, Kind::full, pixels);
}

PipelineImageRequest PipelineImageRequest::thumb(const BuildEntry::File& file, int pixels) {
    return PipelineImageRequest(file.url, file.stamp, Kind::thumb, pixels);
}

PipelineImageRequest PipelineImageRequest::full(const BuildEntry::File& file, int pixels) {
    return PipelineImageRequest(file.url, file.stamp, Kind::full, pixels);
}

int PipelineImageRequest::pixelsFor(double points, double scale) {
    const double wanted = points * scale;
    if (!std::isfinite(wanted) || wanted <= 0) {
        return 64;
    }
    if (wanted >= largestPixels) {
        return largestPixels;
    }
    const double steps = std::max(1.0, std::ceil(wanted / 64.0));
    return std::min(largestPixels, 64 * static_cast<int>(steps));
}

} // namespace korvanta::app

std::size_t std::hash<korvanta::app::PipelineImageRequest>::operator()(
    const korvanta::app::PipelineImageRequest& request) const noexcept {
    // In this order: mtimeNS, size, whether it is full, the pixel size, the path.
    std::size_t seed = 0;
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::uint64_t>()(request.stamp.mtimeNS));
    mix(std::hash<std::uint64_t>()(request.stamp.size));
    mix(std::hash<bool>()(request.isFull()));
    mix(std::hash<int>()(request.pixels));
    mix(std::hash<std::string>()(request.imageURL.string()));
    return seed;
}
