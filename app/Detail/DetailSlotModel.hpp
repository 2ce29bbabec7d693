#pragma once

#include <vector>

#include <QAbstractListModel>

#include "app/Detail/DetailSlot.hpp"

namespace korvanta::app {

// The detail carousel's slots as a list model: the concept slot first, then the builds.
// `setRows` diffs the new list against the shown one by key and says exactly what changed:
// removals, moves and inserts, then `dataChanged` for the roles that differ. It never resets for
// an update.
class DetailSlotModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        ConceptRole,
        DirectionRole,
        AccessibleNameRole,
        CaptionRole,
        BadgeRole,
        RunningRole,
        HasHeroRole,
        ImageRole,
        PlaceholderRole,
        HasRendersRole,
        HasLayersRole,
        RendersNoteRole,
    };

    explicit DetailSlotModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(std::vector<DetailSlot> next);
    const std::vector<DetailSlot>& rows() const { return rows_; }
    int count() const { return static_cast<int>(rows_.size()); }

signals:
    void countChanged();

private:
    static QList<int> changedRoles(const DetailSlot& was, const DetailSlot& now);

    std::vector<DetailSlot> rows_;
};

} // namespace korvanta::app
