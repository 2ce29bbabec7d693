#include "app/Look/Symbols.hpp"

#include <QColor>

namespace korvanta::app {

const std::vector<std::pair<std::string_view, std::string_view>>& Symbols::table() {
    static const std::vector<std::pair<std::string_view, std::string_view>> entries{
        {"app", "square.svg"},
        {"apple.terminal", "terminal-window.svg"},
        {"archivebox", "archive.svg"},
        {"arrow.triangle.branch", "git-branch.svg"},
        {"arrow.up", "arrow-up.svg"},
        {"arrow.up.right", "arrow-up-right.svg"},
        {"calendar", "calendar.svg"},
        {"checkmark", "check-bold.svg"},
        {"checkmark.circle.fill", "check-circle-fill.svg"},
        {"checkmark.square.fill", "check-square-fill.svg"},
        {"chevron.down", "caret-down.svg"},
        {"chevron.left", "caret-left.svg"},
        {"chevron.right", "caret-right.svg"},
        {"chevron.up.chevron.down", "caret-up-down.svg"},
        {"circle", "circle.svg"},
        {"circle.dashed", "circle-dashed.svg"},
        {"circle.fill", "circle-fill.svg"},
        {"clock", "clock.svg"},
        {"clock.arrow.circlepath", "clock-counter-clockwise.svg"},
        {"doc.text", "file-text.svg"},
        {"ellipsis", "dots-three.svg"},
        {"envelope", "envelope.svg"},
        {"exclamationmark.circle", "warning-circle.svg"},
        {"exclamationmark.circle.fill", "warning-circle-fill.svg"},
        {"eye", "eye.svg"},
        {"eye.slash", "eye-slash.svg"},
        {"folder.badge.plus", "folder-plus.svg"},
        {"folder.fill", "folder-fill.svg"},
        {"gearshape", "gear.svg"},
        {"gearshape.fill", "gear-fill.svg"},
        {"hand.raised.fill", "hand-palm-fill.svg"},
        {"house", "house.svg"},
        {"info.circle", "info.svg"},
        {"info.circle.fill", "info-fill.svg"},
        {"key", "key.svg"},
        {"minus", "minus.svg"},
        {"moon.fill", "moon-fill.svg"},
        {"paintbrush", "paint-brush.svg"},
        {"photo", "image.svg"},
        {"photo.on.rectangle", "images.svg"},
        {"photo.on.rectangle.angled", "images-square.svg"},
        {"plus", "plus.svg"},
        {"questionmark.bubble.fill", "question-fill.svg"},
        {"sidebar.leading", "sidebar-simple.svg"},
        {"slider.horizontal.3", "sliders-horizontal.svg"},
        {"sparkles", "sparkle.svg"},
        {"square", "square.svg"},
        {"square.3.layers.3d", "stack.svg"},
        {"square.dashed", "selection.svg"},
        {"square.grid.2x2", "squares-four.svg"},
        {"star", "star.svg"},
        {"stop.fill", "stop-fill.svg"},
        {"sun.max.fill", "sun-fill.svg"},
        {"terminal", "terminal.svg"},
        {"textformat", "text-aa.svg"},
        {"xmark", "x-bold.svg"},
        {"xmark.circle.fill", "x-circle-fill.svg"},
    };
    return entries;
}

QString Symbols::folder() { return QStringLiteral(":/qt/qml/Korvanta/Look/symbols"); }

std::optional<QString> Symbols::resourcePath(const QString& name) {
    const QByteArray key = name.toUtf8();
    for (const auto& [symbol, file] : table()) {
        if (std::string_view(key.constData(), static_cast<std::size_t>(key.size())) == symbol) {
            return folder() + QLatin1Char('/') + QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size()));
        }
    }
    return std::nullopt;
}

QStringList Symbols::names() {
    QStringList list;
    for (const auto& [symbol, file] : table()) {
        list.append(QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())));
    }
    return list;
}

QUrl Symbols::source(const QString& name, const QColor& color) {
    if (!resolves(name)) {
        return {};
    }
    // The image provider reads "<name>/<aarrggbb>" (a "#" would start the address's fragment).
    return QUrl(QStringLiteral("image://symbol/") + name + QLatin1Char('/') + color.name(QColor::HexArgb).mid(1));
}

} // namespace korvanta::app
