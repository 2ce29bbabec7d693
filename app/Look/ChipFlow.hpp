#pragma once

#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace korvanta::app {

// The wrapping flow of chips: rows fill from the leading edge, children sit top-aligned in
// their row, `spacing` separates neighbours in a row and rows from each other; a row never
// starts empty, so a child wider than the room stays first in its row.
class ChipFlow {
public:
    explicit ChipFlow(double spacing) : spacing_(spacing) {}

    // The size the children need when offered `width` (none: unbounded).
    QSizeF measure(const std::vector<QSizeF>& children, std::optional<double> width) const;
    // Each child's top-leading corner inside `bounds`.
    std::vector<QPointF> place(const std::vector<QSizeF>& children, const QRectF& bounds) const;

    double spacing() const { return spacing_; }

private:
    double spacing_;
};

} // namespace korvanta::app
