#include "app/Chat/BubblePillProvider.hpp"

#include <QByteArray>

#include "app/Composer/InlinePills.hpp"

namespace korvanta::app {

namespace {

constexpr auto base64Options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QString encoded(const QString& text) { return QString::fromLatin1(text.toUtf8().toBase64(base64Options)); }

std::optional<QString> decoded(const QString& text) {
    const QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(text.toLatin1(), base64Options | QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        return std::nullopt;
    }
    return QString::fromUtf8(result.decoded);
}

} // namespace

QString BubblePillProvider::source(const QString& symbol, const QString& label) {
    return QStringLiteral("image://bubblepill/") + encoded(symbol) + QLatin1Char('/') + encoded(label);
}

std::optional<std::pair<QString, QString>> BubblePillProvider::parse(const QString& id) {
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    if (slash <= 0) {
        return std::nullopt;
    }
    const std::optional<QString> symbol = decoded(id.left(slash));
    const std::optional<QString> label = decoded(id.mid(slash + 1));
    if (!symbol || !label) {
        return std::nullopt;
    }
    return std::pair{*symbol, *label};
}

QImage BubblePillProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const std::optional<std::pair<QString, QString>> parts = parse(id);
    if (!parts) {
        return {};
    }
    const auto& [symbol, label] = *parts;
    const TokenPill::Drawing drawing = InlinePills::pill(label, symbol);
    const QSizeF natural = drawing.size();
    double scale = 1;
    if (requestedSize.width() > 0 && natural.width() > 0) {
        scale = std::clamp(requestedSize.width() / natural.width(), 1.0, 4.0);
    }
    QImage image = TokenPill::image(drawing, scale);
    if (size != nullptr) {
        *size = image.size();
    }
    return image;
}

} // namespace korvanta::app
