#include "app/Chat/Pane/TranscriptWindow.hpp"

#include <algorithm>

#include "app/Chat/Pane/TranscriptSpacing.hpp"

namespace korvanta::app {

TranscriptWindow::TranscriptWindow(QObject* parent) : QSortFilterProxyModel(parent) {
    setDynamicSortFilter(true);
}

void TranscriptWindow::setSource(QAbstractItemModel* source) {
    if (sourceModel() == source) {
        return;
    }
    if (watched_) {
        disconnect(watched_, nullptr, this, nullptr);
    }
    watched_ = source;
    hidden_ = source ? TranscriptSpacing::hidden(source->rowCount(), limit_) : 0;
    setSourceModel(source);
    if (source) {
        // Connected after the proxy's own handlers: the new rows are in place (each passed on
        // by its own accept test) before the window moves down past them.
        connect(source, &QAbstractItemModel::rowsInserted, this, &TranscriptWindow::recount);
        connect(source, &QAbstractItemModel::rowsRemoved, this, &TranscriptWindow::recount);
        connect(source, &QAbstractItemModel::modelReset, this, &TranscriptWindow::recount);
    }
    emit sourceChanged();
    emit hiddenChanged();
}

void TranscriptWindow::setLimit(int limit) {
    limit = std::max(0, limit);
    if (limit == limit_) {
        return;
    }
    limit_ = limit;
    emit limitChanged();
    recount();
}

void TranscriptWindow::recount() {
    const int hidden = sourceModel() ? TranscriptSpacing::hidden(sourceModel()->rowCount(), limit_) : 0;
    if (hidden == hidden_) {
        return;
    }
    hidden_ = hidden;
    invalidateRowsFilter();
    emit hiddenChanged();
}

bool TranscriptWindow::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    return !sourceParent.isValid() && sourceRow >= hidden_;
}

} // namespace korvanta::app
