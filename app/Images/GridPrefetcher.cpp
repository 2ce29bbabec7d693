/*
 * Turns the visible row range and the grid's layout into low-priority thumbnail loads for nearby
 * rows. Both entry points, scrolled() and replan(), end in fill(), which compares the rows now
 * wanted with those in tasks_, cancels what fell out and starts what is new. The results are not
 * handed back here: they only warm the pipeline's memory. The stored layout key decides whether
 * earlier loads and the known direction still count.
 */
#include "app/Images/GridPrefetcher.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "app/Base/Perf.hpp"
#include "app/Images/ImagePipeline.hpp"
#include "app/Images/ImageTicket.hpp"
#include "app/Images/PipelineImageRequest.hpp"

namespace korvanta::app {

namespace {

// A row index from a value that may be huge or not a number.
long rowIndex(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    constexpr double largest = 1e15;
    // Clamped before the cast, because converting a double that the integer type cannot hold is
    // undefined behaviour.
    return static_cast<long>(std::clamp(value, -largest, largest));
}

} // namespace

GridPrefetcher::Rows GridPrefetcher::Rows::visible(const QRectF& rect, double rowHeight) {
    const double h = std::isfinite(rowHeight) ? std::max(rowHeight, 1.0) : 1.0;
    Rows rows;
    rows.first = std::max(0L, rowIndex(std::floor(rect.top() / h)));
    // With top 250, bottom 900 and height 100, first is 2 and last is 9 - 1 = 8: a row that merely
    // touches the bottom edge does not count as visible.
    rows.last = std::max(rows.first, rowIndex(std::ceil(rect.bottom() / h)) - 1);
    rows.height = h;
    return rows;
}

void GridPrefetcher::scrolled(const Rows& rows, const Plan& plan) {
    const Key key{std::max(plan.columns, 1L), plan.pixels, plan.lead, static_cast<long>(plan.icons.size())};
    // The first call and any call after reset() have no key and also take this branch, so loading
    // starts in both directions.
    if (!key_ || *key_ != key) {
        cancelAll();
        key_ = key;
        // A direction is read only from a changed first row at an unchanged row height. After a
        // height change the same position has another row number, which says nothing about
        // scrolling.
        around_ = true;
    } else if (rows_ && rows_->height == rows.height && rows_->first != rows.first) {
        down_ = rows.first > rows_->first;
        around_ = false;
    }
    rows_ = rows;
    fill(plan);
}

void GridPrefetcher::replan(const Plan& plan, const QSizeF& viewport, double rowHeight) {
    if (rows_) {
        scrolled(*rows_, plan);
        return;
    }
    scrolled(Rows::visible(QRectF(QPointF(0, 0), viewport), rowHeight), plan);
}

void GridPrefetcher::reset() {
    cancelAll();
    rows_.reset();
    key_.reset();
}

void GridPrefetcher::cancelAll() {
    for (auto& [row, tickets] : tasks_) {
        for (const auto& ticket : tickets) {
            ticket->cancel();
        }
    }
    tasks_.clear();
}

void GridPrefetcher::fill(const Plan& plan) {
    if (!rows_ || !key_) {
        return;
    }
    const Key& key = *key_;
    // Rounds up to whole rows: lead 2, 9 icons and 4 columns give (2 + 9 + 3) / 4 = 3 rows.
    const long rowCount = (key.lead + key.count + key.columns - 1) / key.columns;
    std::set<long> wanted;
    auto want = [&](long row) {
        if (row >= 0 && row < rowCount) {
            wanted.insert(row);
        }
    };
    if (around_ || down_) {
        want(rows_->last + 1);
        want(rows_->last + 2);
    }
    if (around_ || !down_) {
        want(rows_->first - 2);
        want(rows_->first - 1);
    }
    // Rows that came into view are no longer wanted either, so their remaining prefetches are
    // cancelled along with those left far behind.
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        for (const auto& ticket : it->second) {
            ticket->cancel();
        }
        it = tasks_.erase(it);
    }
    if (plan.pipeline == nullptr) {
        return;
    }
    for (long row : wanted) {
        if (tasks_.contains(row)) {
            continue;
        }
        std::vector<PipelineImageRequest> requests;
        for (long column = 0; column < key.columns; ++column) {
            // With lead 2 and 4 columns, row 0 starts at index -2, so its first two cells are
            // skipped and its third is icon 0. Past the last icon the cell is skipped too.
            const long index = row * key.columns + column - key.lead;
            if (index < 0 || index >= key.count) {
                continue;
            }
            auto request = PipelineImageRequest::thumb(plan.icons[static_cast<std::size_t>(index)], key.pixels);
            if (!request || plan.pipeline->cached(*request)) {
                continue;
            }
            requests.push_back(std::move(*request));
        }
        // Such a row is not recorded in tasks_, so the next fill() examines it again. A recorded
        // row is left alone for as long as it stays wanted.
        if (requests.empty()) {
            continue;
        }
        std::vector<std::shared_ptr<ImageTicket>> tickets;
        for (const auto& request : requests) {
            Perf::event("prefetch");
            tickets.push_back(plan.pipeline->image(request, true, ImagePipeline::Done()));
        }
        tasks_.emplace(row, std::move(tickets));
    }
}

} // namespace korvanta::app
