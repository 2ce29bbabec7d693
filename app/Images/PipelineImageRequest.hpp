#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <QMetaType>
#include <QString>

#include "core/Base/FileStamp.hpp"
#include "core/Build/BuildEntry.hpp"
#include "core/Store/IconSnapshot.hpp"

namespace korvanta::app {

// What a view asks the image pipeline for: one version of one image file (its path and stamp),
// as a thumbnail (served through the disk thumbnail cache) or a full-size image (decoded
// straight from the file), at a pixel size: the longest side the decoded image may have
// (smaller images keep their size).
//
// Two requests are equal when their stamps, kinds, pixel sizes and paths are; the memory cache
// key is derived from those and takes no part. A new stamp is a new image.
struct PipelineImageRequest {
    Q_GADGET
    Q_PROPERTY(QString path READ pathText)
    Q_PROPERTY(int pixels MEMBER pixels)
    Q_PROPERTY(bool full READ isFull)

public:
    enum class Kind { thumb, full };

    // The largest pixel size any request decodes at.
    static constexpr int largestPixels = 1254;

    std::filesystem::path imageURL;
    FileStamp stamp;
    Kind kind = Kind::thumb;
    int pixels = 0;
    // "path|mtimeNS|size|t<pixels>" for a thumbnail, "…|f<pixels>" for a full-size image.
    std::string cacheKey;

    PipelineImageRequest() = default;
    PipelineImageRequest(std::filesystem::path imageURL, FileStamp stamp, Kind kind, int pixels);

    // An icon's render (`icon.png`); nothing when the icon has no image on disk (no stamp).
    static std::optional<PipelineImageRequest> thumb(const IconSnapshot& icon, int pixels);
    static std::optional<PipelineImageRequest> full(const IconSnapshot& icon, int pixels);
    // A build's hero or layer image.
    static PipelineImageRequest thumb(const BuildEntry::File& file, int pixels);
    static PipelineImageRequest full(const BuildEntry::File& file, int pixels);

    // The pixel size a view showing an image on a side of `points` at display scale `scale` asks
    // for: 64 × max(1, ⌈points × scale / 64⌉), at most `largestPixels`. Sizes that are not finite
    // or not positive ask for 64, so one decode serves every size within a 64-pixel step.
    static int pixelsFor(double points, double scale);

    bool isFull() const { return kind == Kind::full; }
    QString pathText() const { return QString::fromStdString(imageURL.string()); }

    friend bool operator==(const PipelineImageRequest& a, const PipelineImageRequest& b) {
        return a.stamp == b.stamp && a.kind == b.kind && a.pixels == b.pixels && a.imageURL == b.imageURL;
    }
};

} // namespace korvanta::app

Q_DECLARE_METATYPE(korvanta::app::PipelineImageRequest)

template <>
struct std::hash<korvanta::app::PipelineImageRequest> {
    std::size_t operator()(const korvanta::app::PipelineImageRequest& request) const noexcept;
};
