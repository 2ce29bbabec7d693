#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <QRectF>
#include <QSizeF>

#include "core/Store/IconSnapshot.hpp"

namespace korvanta::app {

class ImagePipeline;
class ImageTicket;

// Loads the thumbnails of the grid rows just outside the visible ones before the user scrolls to
// them, so that cells coming on screen find their image in the pipeline's memory. After a
// scroll down it loads the two rows below the visible ones, after a scroll up the two above,
// and while no direction is known (at first, and after the layout or content changed) both.
// Its loads run behind the visible cells' (`ahead`), and a change of layout or content cancels
// every one of them. One per open project; GUI thread only.
//
// The grid drives it: scrolled() on every change of its visible rows, replan() when it is first
// shown and when its thumbnail pixel size changes, reset() when it goes.
class GridPrefetcher {
public:
    // The visible rows: `first` to `last` (0-based), computed with row height `height`.
    struct Rows {
        long first = 0;
        long last = 0;
        double height = 1;

        // From the visible rectangle of the grid's content (points) and the row height: first
        // = ⌊top / h⌋ (at least 0), last = ⌈bottom / h⌉ − 1 (at least first), h at least 1.
        static Rows visible(const QRectF& rect, double rowHeight);
        friend bool operator==(const Rows&, const Rows&) = default;
    };

    // What the grid knows of its content.
    struct Plan {
        // The project's pipeline; none: nothing is started.
        ImagePipeline* pipeline = nullptr;
        // The grid's icons in display order.
        std::span<const IconSnapshot> icons;
        // Cells before the first icon (placeholder cells of running renders shown first).
        long lead = 0;
        long columns = 1;
        // The thumbnail pixel size of the grid's cells.
        int pixels = 0;
    };

    void scrolled(const Rows& rows, const Plan& plan);
    void replan(const Plan& plan, const QSizeF& viewport, double rowHeight);
    // Cancels everything and forgets the rows and layout (not the direction).
    void reset();

    // The rows with a prefetch (running or done) and their loads; for tests and diagnostics.
    const std::map<long, std::vector<std::shared_ptr<ImageTicket>>>& tasks() const { return tasks_; }
    bool down() const { return down_; }
    bool around() const { return around_; }
    const std::optional<Rows>& rows() const { return rows_; }

private:
    struct Key {
        long columns = 1;
        int pixels = 0;
        long lead = 0;
        long count = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };

    void fill(const Plan& plan);
    void cancelAll();

    std::optional<Rows> rows_;
    std::optional<Key> key_;
    bool down_ = true;
    bool around_ = true;
    std::map<long, std::vector<std::shared_ptr<ImageTicket>>> tasks_;
};

} // namespace korvanta::app
