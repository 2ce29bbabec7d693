#include "app/Project/DockPreview.hpp"

#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>

namespace korvanta::app {

DockPreview::DockPreview(QObject* parent) : QObject(parent) {
    apply = [this](const std::optional<QImage>& image) { applyWindowIcon(image); };
}

void DockPreview::setIcon(const std::optional<IconSnapshot>& icon) {
    if (icon_ == icon) {
        return;
    }
    icon_ = icon;
    emit iconChanged();
}

std::optional<QImage> DockPreview::load(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAllocationLimit(largestSide * largestSide * 4 / (1024 * 1024) + 1);
    QSize size = reader.size();
    if (!size.isValid() || size.width() > largestSide || size.height() > largestSide) {
        return std::nullopt;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

bool DockPreview::show(const IconSnapshot& icon) {
    if (!icon.stamp) {
        return false;
    }
    auto image = load(icon.imageURL);
    if (!image) {
        return false;
    }
    if (apply) {
        apply(image);
    }
    setIcon(icon);
    return true;
}

void DockPreview::restore() {
    if (!icon_) {
        return;
    }
    if (apply) {
        apply(std::nullopt);
    }
    setIcon(std::nullopt);
}

bool DockPreview::isShowing(const IconSnapshot& icon) const { return icon_ && icon_->imageURL == icon.imageURL; }

void DockPreview::applyWindowIcon(const std::optional<QImage>& image) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    if (!image) {
        if (own_) {
            QGuiApplication::setWindowIcon(*own_);
            own_.reset();
        }
        return;
    }
    if (!own_) {
        own_ = QGuiApplication::windowIcon();
    }
    QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(*image)));
}

} // namespace korvanta::app
