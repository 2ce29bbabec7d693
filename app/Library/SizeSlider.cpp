/*
 * Turns pointer positions and assistive steps into grid sizes, and the project's size into the
 * slider's fill and label. The static functions hold the arithmetic and keep no state; the
 * instance methods feed them the project's values and the track width. The size itself lives in
 * the project, whose change signals are passed on as `changed`, so the bound properties are read
 * again after a drag, a step or a change made elsewhere.
 */
#include "app/Library/SizeSlider.hpp"

#include <algorithm>
#include <cmath>

#include "app/Project/ProjectModel.hpp"

namespace korvanta::app {

namespace {

// Snapped to the slider's steps of 0.05, in this order of operations (the stored values are
// compared with what earlier versions wrote).
double onStep(double size) { return std::round(size / 0.05) * 0.05; }

} // namespace

SizeSlider::SizeSlider(QObject* parent) : QObject(parent) {}

// Example: x = 60 on a track of 120 gives t = 0.5, so 0.5 + 1.5 * 0.5 = 1.25, which is already on
// a step. A NaN in either argument gives the smallest size.
double SizeSlider::snapped(double x, double width) {
    if (std::isnan(x) || std::isnan(width)) {
        return smallest;
    }
    // A track without width has no share to compute: a positive x counts as its far end, any other
    // as its start.
    double t = width > 0 ? x / width : (x > 0 ? 1.0 : 0.0);
    if (t <= 0) {
        return smallest;
    }
    t = std::min(t, 1.0);
    return onStep(smallest + 1.5 * t);
}

// Snapping comes before the limit: from 1.95 a step up gives 2.05, held to 2.0. A size that is not
// finite steps from 1.0, and direction 0 returns the size unsnapped.
double SizeSlider::stepped(double size, int direction) {
    if (!std::isfinite(size)) {
        size = 1.0;
    }
    if (direction > 0) {
        return std::min(onStep(size + 0.1), largest);
    }
    if (direction < 0) {
        return std::max(onStep(size - 0.1), smallest);
    }
    return size;
}

long SizeSlider::percentOf(double size) { return std::isfinite(size) ? std::lround(size * 100) : 100; }

// 1.5 is the span from `smallest` to `largest`; both have to change together with it here and in
// `snapped`.
double SizeSlider::fraction(double size) { return std::isfinite(size) ? (size - smallest) / 1.5 : 0.0; }

// On a track of 120, size 1.25 fills 60; size 0.5 would fill 0 and gets the minimum of 12. The
// minimum holds for a zero or negative width too.
double SizeSlider::fillWidthOf(double size, double width) {
    return std::max(std::max(width, 0.0) * fraction(size), minimumFill);
}

QObject* SizeSlider::projectObject() const { return project_.data(); }

void SizeSlider::setProjectObject(QObject* project) { setProject(qobject_cast<ProjectModel*>(project)); }

void SizeSlider::setProject(ProjectModel* project) {
    if (project_ == project) {
        return;
    }
    // Without this the former project would go on triggering `changed` here.
    for (const auto& connection : connections_) {
        disconnect(connection);
    }
    connections_.clear();
    project_ = project;
    if (project) {
        connections_.push_back(connect(project, &ProjectModel::gridSizeChanged, this, &SizeSlider::changed));
        // A live drag value tells the grid's layout.
        connections_.push_back(connect(project, &ProjectModel::gridLayoutChanged, this, &SizeSlider::changed));
    }
    emit projectChanged();
    emit changed();
}

void SizeSlider::setTrackWidth(double width) {
    if (width == width_) {
        return;
    }
    width_ = width;
    emit changed();
}

double SizeSlider::value() const {
    if (!project_) {
        return 1.0;
    }
    // The live value wins while a drag is under way; without one the stored size shows.
    return project_->gridSizeDrag().value_or(project_->gridSize());
}

QString SizeSlider::text() const { return QString::number(percentOf(value())) + QLatin1Char('%'); }

QString SizeSlider::accessibleValue() const {
    return QString::number(percentOf(value())) + QStringLiteral(" percent");
}

void SizeSlider::drag(double x) {
    if (project_) {
        project_->setGridSizeDrag(snapped(x, width_));
    }
}

void SizeSlider::release(double x) {
    if (!project_) {
        return;
    }
    // Stored first, then the live value cleared: the other way round, `value` would fall back to
    // the old stored size in between.
    project_->setGridSize(snapped(x, width_));
    project_->setGridSizeDrag(std::nullopt);
}

void SizeSlider::increment() {
    if (project_) {
        // Steps start from the stored size, not from a live drag value.
        project_->setGridSize(stepped(project_->gridSize(), 1));
    }
}

void SizeSlider::decrement() {
    if (project_) {
        project_->setGridSize(stepped(project_->gridSize(), -1));
    }
}

} // namespace korvanta::app
