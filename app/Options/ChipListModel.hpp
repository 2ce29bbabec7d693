#pragma once

#include <vector>

#include <QAbstractListModel>

#include "app/Options/OptionChip.hpp"

namespace korvanta::app {

// One section's chips for the views, with the roles chipId, title, glyph (the symbol's name),
// help, on, usable and leaves. `set` compares the new chips with the shown ones by id and
// tells exactly what changed (rows removed, moved, inserted, and changed roles), so a chip's
// delegate lives on while only its look changes.
class ChipListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { chipId = Qt::UserRole + 1, title, symbol, help, on, usable, leaves };

    explicit ChipListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void set(const std::vector<OptionChip>& chips);
    const std::vector<OptionChip>& chips() const { return chips_; }
    int count() const { return static_cast<int>(chips_.size()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    std::vector<OptionChip> chips_;
};

} // namespace korvanta::app
