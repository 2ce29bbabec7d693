#pragma once

#include <array>

#include <QAbstractListModel>
#include <QVariantList>

#include "agent/Requirements/RequirementsReport.hpp"

namespace korvanta::app {

// Five rows, one per requirement, each a list of role values worked out from a requirements
// report. The rows never move: a new report changes only the roles that read differently, and
// says so row by row. The derived model names the roles and works out a row's values; it calls
// fill() at the end of its constructor. GUI thread only.
class ReportRows : public QAbstractListModel {
    Q_OBJECT

public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Takes a new report; rows whose values differ say which roles changed.
    void setReport(const agent::RequirementsReport& report);
    const agent::RequirementsReport& report() const { return report_; }

protected:
    // The roles run from `firstRole` to `lastRole` without gaps.
    ReportRows(int firstRole, int lastRole, QObject* parent);

    // Every role's value of the row at `row`, first role first.
    virtual QVariantList values(const agent::RequirementsReport& report, std::size_t row) const = 0;

    // Works out every row under the current report.
    void fill();

private:
    int firstRole_;
    int lastRole_;
    agent::RequirementsReport report_;
    std::array<QVariantList, 5> rows_;
};

} // namespace korvanta::app
