#include "app/Base/LocalFileUrl.hpp"

#include <QByteArray>

namespace korvanta::app {

QUrl LocalFileUrl::of(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    return QUrl::fromEncoded("file://" + QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toPercentEncoding("/"),
                             QUrl::StrictMode);
}

std::optional<std::filesystem::path> LocalFileUrl::path(const QUrl& url) {
    // A file URL of another host is no local file's.
    if (!url.isLocalFile() || (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))) {
        return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace korvanta::app
