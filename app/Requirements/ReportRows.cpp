/*
 * Serves a report as list rows whose values are cached by role, so data never computes anything,
 * and setReport signals only the roles that differ.
 */
#include "app/Requirements/ReportRows.hpp"

namespace korvanta::app {

ReportRows::ReportRows(int firstRole, int lastRole, QObject* parent)
    : QAbstractListModel(parent), firstRole_(firstRole), lastRole_(lastRole) {}

// Needed for the starting report, because setReport returns early on an equal one and would leave
// the rows empty. It sends no signal.
void ReportRows::fill() {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i] = values(report_, i);
    }
}

int ReportRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ReportRows::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || role < firstRole_ ||
        role > lastRole_) {
        return {};
    }
    const QVariantList& row = rows_[static_cast<std::size_t>(index.row())];
    // Roles map to positions from firstRole_: if that is 257, role 259 reads position 2. A shorter
    // row gives an empty value.
    const auto at = static_cast<qsizetype>(role - firstRole_);
    return at < row.size() ? row[at] : QVariant();
}

void ReportRows::setReport(const agent::RequirementsReport& report) {
    if (report == report_) {
        return;
    }
    report_ = report;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        QVariantList next = values(report_, i);
        QList<int> changed;
        for (int role = firstRole_; role <= lastRole_; ++role) {
            const auto at = static_cast<qsizetype>(role - firstRole_);
            // A role missing from the old or the new row counts as changed.
            if (at >= next.size() || at >= rows_[i].size() || next[at] != rows_[i][at]) {
                changed.append(role);
            }
        }
        if (changed.isEmpty()) {
            continue;
        }
        // Stored before the signal, since views read the new values through data while handling
        // it.
        rows_[i] = std::move(next);
        const QModelIndex at = index(static_cast<int>(i));
        emit dataChanged(at, at, changed);
    }
}

} // namespace korvanta::app
