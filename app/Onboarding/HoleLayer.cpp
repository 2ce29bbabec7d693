#include "app/Onboarding/HoleLayer.hpp"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

namespace korvanta::app {

HoleLayer::HoleLayer(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::NoButton);
}

void HoleLayer::setRoot(QQuickItem* root) {
    if (root_ == root) {
        return;
    }
    root_ = root;
    emit rootChanged();
    follow();
}

void HoleLayer::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickPaintedItem::itemChange(change, data);
    if (change != ItemSceneChange) {
        return;
    }
    disconnect(frames_);
    if (data.window != nullptr) {
        frames_ = connect(data.window, &QQuickWindow::afterAnimating, this, &HoleLayer::follow);
    }
}

void HoleLayer::add(QQuickItem* item, double radius) {
    if (item == nullptr) {
        return;
    }
    for (const Source& source : sources_) {
        if (source.item == item) {
            return;
        }
    }
    sources_.push_back({item, std::max(0.0, radius)});
    follow();
}

void HoleLayer::remove(QQuickItem* item) {
    std::erase_if(sources_, [item](const Source& source) { return source.item == item; });
    follow();
}

double HoleLayer::shownOpacity(QQuickItem* item) const {
    double opacity = 1;
    for (QQuickItem* at = item; at != nullptr && at != root_.data(); at = at->parentItem()) {
        if (!at->isVisible()) {
            return 0;
        }
        opacity *= at->opacity();
    }
    return opacity;
}

void HoleLayer::follow() {
    std::erase_if(sources_, [](const Source& source) { return source.item.isNull(); });
    std::vector<Hole> next;
    next.reserve(sources_.size());
    for (const Source& source : sources_) {
        QQuickItem* item = source.item.data();
        const QRectF rect = item->mapRectToItem(this, QRectF(0, 0, item->width(), item->height()));
        next.push_back({rect, source.radius, shownOpacity(item)});
    }
    if (next == holes_) {
        return;
    }
    const bool counted = next.size() != holes_.size();
    holes_ = std::move(next);
    update();
    if (counted) {
        emit holesChanged();
    }
}

void HoleLayer::paint(QPainter* painter) {
    painter->fillRect(QRectF(0, 0, width(), height()), Qt::white);
    painter->setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::black);
    for (const Hole& hole : holes_) {
        if (hole.opacity <= 0) {
            continue;
        }
        painter->setOpacity(std::min(1.0, hole.opacity));
        painter->drawRoundedRect(hole.rect, hole.radius, hole.radius);
    }
}

} // namespace korvanta::app
