#include "app/Images/Thumbnails.hpp"

#include <cstdlib>

#include <unistd.h>

#include <QColorSpace>
#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include "app/Base/Perf.hpp"
#include "app/Images/ThumbFolder.hpp"
#include "app/Images/ThumbWriter.hpp"
#include "core/Base/FileBytes.hpp"
#include "core/Base/RegularFile.hpp"
#include "core/Base/UUID.hpp"
#include "core/Image/ImageFormat.hpp"

namespace korvanta::app {

namespace fs = std::filesystem;

namespace {

// The PNGs are read only by this cache: a fast deflate level keeps the writer ahead of a first
// scroll through a large project.
constexpr int pngCompression = 1;

// Names the format from the data's first bytes. A reader left to find it alone loads every image
// plugin of the system (and the libraries they bring) to ask each whether it knows the data.
void nameFormat(QImageReader& reader) {
    QIODevice* device = reader.device();
    if (device == nullptr) {
        return;
    }
    const QByteArray head = device->peek(12);
    const auto format = sniffImageFormat(std::string_view(head.constData(), static_cast<std::size_t>(head.size())));
    if (!format) {
        return;
    }
    reader.setFormat(*format == ImageFormat::png ? "png" : *format == ImageFormat::jpeg ? "jpeg" : "webp");
    reader.setAutoDetectImageFormat(false);
}

QImage decode(QImageReader& reader, int maxPixels) {
    nameFormat(reader);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && maxPixels > 0 && (size.width() > maxPixels || size.height() > maxPixels)) {
        QSize scaled = size.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio);
        reader.setScaledSize(scaled.expandedTo(QSize(1, 1)));
    }
    return reader.read();
}

// Sizes agree when the longer sides are equal and the shorter ones differ by rounding at most.
bool sameSize(QSize a, QSize b) {
    if (a.width() >= a.height()) {
        return a.width() == b.width() && std::abs(a.height() - b.height()) <= 1;
    }
    return a.height() == b.height() && std::abs(a.width() - b.width()) <= 1;
}

} // namespace

Thumbnails::Thumbnails(std::shared_ptr<ThumbFolder> folder, ThumbWriter& writer)
    : folder_(std::move(folder)), writer_(writer) {}

std::string Thumbnails::key(std::string_view relativePath, const FileStamp& stamp, int width) {
    std::string text(relativePath);
    text += "|" + std::to_string(stamp.mtimeNS) + "|" + std::to_string(stamp.size) + "|" + std::to_string(width);
    // Qt's own SHA-256: the same digest as the store's, without setting up OpenSSL (its
    // configuration and providers) in a process that needs it for nothing else at start.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                 QCryptographicHash::Sha256)
            .toHex();
    return std::string(digest.constData(), 12);
}

std::unique_ptr<QFile> Thumbnails::open(const fs::path& source) {
    // Without blocking and a regular file only: a FIFO or device in an image's place is refused
    // at once instead of holding a decoding thread.
    auto opened = RegularFile::open(source);
    if (!opened || opened->size() > FileBytes::fileCap) {
        return nullptr;
    }
    const int fd = ::dup(opened->fd());
    if (fd < 0) {
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

QImage Thumbnails::thumbnail(const fs::path& source, int maxPixels) {
    auto file = open(source);
    if (!file) {
        return {};
    }
    QImageReader reader(file.get());
    return decode(reader, maxPixels);
}

QImage Thumbnails::thumbnail(QIODevice& device, int maxPixels) {
    QImageReader reader(&device);
    return decode(reader, maxPixels);
}

QImage Thumbnails::drawable(const QImage& image) {
    if (image.isNull()) {
        return image;
    }
    const QColorSpace srgb(QColorSpace::SRgb);
    const QColorSpace space = image.colorSpace();
    const bool needsColour = space.isValid() && space != srgb;
    if (image.format() == QImage::Format_ARGB32_Premultiplied && !needsColour) {
        return image;
    }
    QImage drawn = image;
    if (needsColour) {
        // Converted in a format that keeps the colour: 16-bit sources stay 16-bit until the end.
        const bool deep = image.depth() > 32;
        drawn = drawn.convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
        drawn.convertToColorSpace(srgb);
    }
    drawn = drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (drawn.isNull()) {
        return image;
    }
    drawn.setColorSpace(srgb);
    return drawn;
}

QSize Thumbnails::expectedSize(const fs::path& source, int width) {
    auto file = open(source);
    if (!file) {
        return {};
    }
    QImageReader reader(file.get());
    nameFormat(reader);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        return {};
    }
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) {
        size.transpose();
    }
    if (size.width() > width || size.height() > width) {
        size = size.scaled(width, width, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    }
    return size;
}

bool Thumbnails::store(const QImage& image, std::string_view name, ThumbFolder& folder) {
    const std::string temp = "." + std::string(name) + "." + UUID::make() + ".tmp";
    return folder.replace(name, temp, [&](QIODevice& device) {
        QImageWriter writer(&device, "png");
        writer.setCompression(pngCompression);
        return writer.write(image);
    });
}

QImage Thumbnails::image(const fs::path& source, std::string_view relativePath, const FileStamp& stamp,
                         int width) const {
    const std::string name = key(relativePath, stamp, width) + ".png";
    const Perf::IntervalState interval = Perf::begin("thumbLoad");

    if (int fd = folder_->openFile(name); fd >= 0) {
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            if (decoding) {
                decoding(folder_->path() / name);
            }
            QImage disk = thumbnail(file, width);
            // A thumbnail of another size is not this request's picture: it is made again.
            if (!disk.isNull()) {
                QSize expected = expectedSize(source, width);
                if (!expected.isValid() || sameSize(disk.size(), expected)) {
                    QImage drawn = drawable(disk);
                    if (!drawn.isNull()) {
                        Perf::end("thumbLoad", interval, "disk");
                        return drawn;
                    }
                }
            }
        } else {
            ::close(fd);
        }
    }

    if (decoding) {
        decoding(source);
    }
    QImage decoded = thumbnail(source, width);
    QImage drawn = decoded.isNull() ? QImage() : drawable(decoded);
    Perf::end("thumbLoad", interval, "cold");
    if (decoded.isNull() || drawn.isNull()) {
        return {};
    }
    const auto bytes = static_cast<std::size_t>(decoded.sizeInBytes());
    writer_.enqueue(
        [folder = folder_, name, decoded] {
            if (!folder->isClosed()) {
                store(decoded, name, *folder);
            }
        },
        bytes);
    return drawn;
}

} // namespace korvanta::app
