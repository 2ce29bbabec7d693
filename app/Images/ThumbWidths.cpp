/*
 * Remembers widths in memory for this run and in a small file across runs. A new width passes the
 * in-memory set once, then a job on the writer's queue reads the file, puts the width first and
 * replaces the file. Because that queue is serial, two such updates through it cannot interleave
 * and lose a width.
 */
#include "app/Images/ThumbWidths.hpp"

#include <cerrno>

#include <unistd.h>

#include <QByteArrayView>
#include <QStringDecoder>

#include "app/Images/ThumbFolder.hpp"
#include "app/Images/ThumbWidthsText.hpp"
#include "app/Images/ThumbWriter.hpp"
#include "core/Base/UUID.hpp"

namespace korvanta::app {

namespace {

// The file is a dozen short lines: anything longer is not ours.
constexpr std::size_t largestFile = 4096;

} // namespace

ThumbWidths::ThumbWidths(std::shared_ptr<ThumbFolder> folder, ThumbWriter& writer)
    : folder_(std::move(folder)), writer_(writer) {}

void ThumbWidths::note(int width) {
    {
        std::lock_guard lock(mutex_);
        if (!seen_.insert(width).second) {
            return;
        }
    }
    // The job captures the folder and not `this`, so it may run after this object is gone.
    writer_.enqueue([folder = folder_, width] {
        if (folder->isClosed()) {
            return;
        }
        write(ThumbWidthsText::noted(width, read(*folder)), *folder);
    });
}

std::set<int> ThumbWidths::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

std::vector<int> ThumbWidths::read(ThumbFolder& folder) {
    int fd = folder.openFile(fileName);
    if (fd < 0) {
        return {};
    }
    std::string text;
    char buffer[1024];
    // Reading stops once past the cap: a 5000-byte file is read to its end by the fifth pass and
    // then refused, while one of exactly 4096 bytes is accepted.
    while (text.size() <= largestFile) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (text.size() > largestFile) {
        return {};
    }
    // Text that is not UTF-8 reads as no widths at all.
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Converting to QString is what runs the decoder, so it must come before `hasError`. The
    // result is otherwise unused; the original bytes are parsed.
    QString decoded = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (utf8.hasError()) {
        return {};
    }
    return ThumbWidthsText::parse(text);
}

void ThumbWidths::write(const std::vector<int>& widths, ThumbFolder& folder) {
    const std::string bytes = ThumbWidthsText::text(widths);
    folder.replace(fileName, ".widths." + UUID::make() + ".tmp", [&](QIODevice& device) {
        // A short write counts as failure, which leaves the old file in place.
        return device.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
    });
}

} // namespace korvanta::app
