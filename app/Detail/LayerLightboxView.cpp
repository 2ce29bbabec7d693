/*
 * Turns the project's open lightbox into the values a card shows: the layer's name, its position,
 * whether it has neighbours, and its image. Changes of project, size or scale and two of the
 * project's signals all end in refresh, which works out everything anew and emits changed only
 * when something differs. step and close change the project, not this view.
 */
#include "app/Detail/LayerLightboxView.hpp"

#include <cmath>

#include "app/Detail/BuildMotion.hpp"
#include "app/Detail/LayerTile.hpp"
#include "app/Images/PipelineImageRequest.hpp"
#include "app/Project/LayerStrip.hpp"
#include "core/Base/OutsideText.hpp"

namespace korvanta::app {

LayerLightboxView::LayerLightboxView(QObject* parent) : QObject(parent) {}

// The cast gives null for null or for an object of another type, which leaves the view without a
// project.
void LayerLightboxView::setProjectObject(QObject* project) { setProject(qobject_cast<ProjectModel*>(project)); }

void LayerLightboxView::setProject(ProjectModel* project) {
    if (project_ == project) {
        return;
    }
    // The old project's connections go first, or its signals would still trigger refresh.
    for (const auto& connection : connections_) {
        disconnect(connection);
    }
    connections_.clear();
    project_ = project;
    if (project_) {
        connections_.push_back(connect(project_, &ProjectModel::detailChanged, this, &LayerLightboxView::refresh));
        connections_.push_back(
            connect(project_, &ProjectModel::buildAppearanceChanged, this, &LayerLightboxView::refresh));
    }
    emit projectChanged();
    refresh();
}

void LayerLightboxView::setWidth(double width) {
    if (width != width_) {
        width_ = width;
        refresh();
    }
}

void LayerLightboxView::setHeight(double height) {
    if (height != height_) {
        height_ = height;
        refresh();
    }
}

void LayerLightboxView::setScale(double scale) {
    if (scale != scale_) {
        scale_ = scale;
        refresh();
    }
}

// Passed on without a look at canPrevious_ or canNext_; the range is left to stepLayer.
void LayerLightboxView::step(int by) {
    if (project_) {
        project_->stepLayer(by);
    }
}

void LayerLightboxView::close() {
    if (project_) {
        project_->setLightbox(std::nullopt);
    }
}

QVariantMap LayerLightboxView::motion(bool open) const { return BuildMotion::of(open); }

void LayerLightboxView::refresh() {
    const bool open = true;
    bool hasLayer = false;
    QString name;
    QString position;
    bool canPrevious = false;
    bool canNext = false;
    QVariant image;
    const double side = LightboxCard::side(width_, height_);
    if (!project_ || !project_->lightbox()) {
        // Closed: the card keeps what it showed while it leaves.
        if (open_ || side != side_) {
            open_ = false;
            side_ = side;
            emit changed();
        }
        return;
    }
    const LayerLightbox& box = *project_->lightbox();
    const auto layers = LayerStrip::order(box.build, box.appearance);
    const auto count = static_cast<long>(layers.size());
    // An index outside the layers still leaves the card open, but with no layer, an empty name and
    // both steps off.
    if (box.index >= 0 && box.index < count) {
        const BuildEntry::Layer& layer = layers[static_cast<std::size_t>(box.index)];
        hasLayer = true;
        name = QString::fromStdString(OutsideText::plain(layer.name));
        // The index counts from 0 and the text from 1: index 1 among three layers reads "2 of 3",
        // with both steps on.
        position = QStringLiteral("%1 of %2").arg(box.index + 1).arg(count);
        canPrevious = box.index > 0;
        canNext = box.index + 1 < count;
        // Without a picture for this appearance the image stays an invalid QVariant. The scale
        // counts only here, in the pixel size asked for.
        if (auto file = LayerTile::picture(layer, project_->buildFollower().appearance())) {
            image = QVariant::fromValue(PipelineImageRequest::full(*file, LayerTile::pixels(side, scale_)));
        }
    }
    const bool same = open == open_ && hasLayer == hasLayer_ && name == name_ && position == position_ &&
                      canPrevious == canPrevious_ && canNext == canNext_ && side == side_ && image == image_;
    if (same) {
        return;
    }
    // All fields are stored before the one signal, so a reader never sees the new name beside the
    // old image.
    open_ = open;
    hasLayer_ = hasLayer;
    name_ = name;
    position_ = position;
    canPrevious_ = canPrevious;
    canNext_ = canNext;
    side_ = side;
    image_ = image;
    emit changed();
}

} // namespace korvanta::app
