#pragma once

#include <vector>

#include <QAbstractListModel>

#include "app/Library/GridCell.hpp"

namespace korvanta::app {

// The cells of one library grid as a list model for the view: placeholders, icons and fillers
// in grid order. `setCells` diffs the new list against the shown one by key and says exactly
// what changed: removals, moves and inserts, then `dataChanged` for the roles that differ. It
// never resets for an update.
class IconGridModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        IdRole,
        SetRole,
        TitleRole,
        ImageRole,
        AlphaRole,
        ModeRole,
        BusyRole,
        CheckedRole,
        LiftedRole,
        FailedRole,
    };

    explicit IconGridModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setCells(std::vector<GridCell> cells);
    const std::vector<GridCell>& cells() const { return cells_; }
    int count() const { return static_cast<int>(cells_.size()); }

signals:
    void countChanged();

private:
    static QList<int> changedRoles(const GridCell& was, const GridCell& now);
    // The cell at `row` takes `cell`'s values (same key), signalling the roles that changed.
    void replace(std::size_t row, GridCell&& cell);

    std::vector<GridCell> cells_;
};

} // namespace korvanta::app
