#include "app/Project/DockPreview.hpp"

#include <QGuiApplication>
#include <QPixmap>

#include "app/Images/ImagePipeline.hpp"
#include "app/Images/ImageTicket.hpp"
#include "app/Images/PipelineImageRequest.hpp"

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

DockPreview::~DockPreview() {
    if (asked_) {
        asked_->cancel();
    }
}

bool DockPreview::show(const IconSnapshot& icon, ImagePipeline& images) {
    auto request = PipelineImageRequest::full(icon, pixels);
    if (!request) {
        return false;
    }
    if (asked_) {
        asked_->cancel();
        asked_.reset();
    }
    const std::uint64_t ask = ++asks_;
    auto ticket = images.image(*request, false, this, [this, icon, ask](ImageBox box) {
        answered_ = ask;
        asked_.reset();
        if (!box) {
            return;
        }
        if (apply) {
            apply(QImage(*box));
        }
        setIcon(icon);
    });
    // An image in memory has already been shown.
    if (answered_ != ask) {
        asked_ = std::move(ticket);
    }
    return true;
}

bool DockPreview::pending() const { return asked_ != nullptr; }

void DockPreview::restore() {
    if (asked_) {
        asked_->cancel();
        asked_.reset();
    }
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
