#include "app/Base/PathText.hpp"

#include <QUrl>

#include "app/Base/LocalFileUrl.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta::app {

bool PathText::isText(const std::filesystem::path& path) { return TextRules::validUTF8(path.native()) == path.native(); }

QString PathText::of(const std::filesystem::path& path) {
    if (isText(path) || !path.is_absolute()) {
        return QString::fromStdString(path.native());
    }
    return LocalFileUrl::of(path).toString(QUrl::FullyEncoded);
}

std::filesystem::path PathText::path(const QString& text) {
    if (text.startsWith(QLatin1String("file:"))) {
        return LocalFileUrl::path(QUrl(text, QUrl::StrictMode)).value_or(std::filesystem::path());
    }
    return std::filesystem::path(text.toStdString());
}

} // namespace korvanta::app
