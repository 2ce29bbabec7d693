#include "app/Options/ChipListModel.hpp"

#include <algorithm>

namespace korvanta::app {

namespace {

QList<int> changedRoles(const OptionChip& a, const OptionChip& b) {
    QList<int> roles;
    if (a.title != b.title) {
        roles << ChipListModel::title;
    }
    if (a.symbol != b.symbol) {
        roles << ChipListModel::symbol;
    }
    if (a.help != b.help) {
        roles << ChipListModel::help;
    }
    if (a.on != b.on) {
        roles << ChipListModel::on;
    }
    if (a.enabled != b.enabled) {
        roles << ChipListModel::usable;
    }
    if (a.leaves != b.leaves) {
        roles << ChipListModel::leaves;
    }
    return roles;
}

} // namespace

void ChipListModel::set(const std::vector<OptionChip>& chips) {
    const int before = count();
    // Rows whose chip is gone.
    for (int row = count() - 1; row >= 0; --row) {
        const std::string& id = chips_[static_cast<std::size_t>(row)].id;
        if (std::none_of(chips.begin(), chips.end(), [&](const OptionChip& chip) { return chip.id == id; })) {
            beginRemoveRows(QModelIndex(), row, row);
            chips_.erase(chips_.begin() + row);
            endRemoveRows();
        }
    }
    for (std::size_t i = 0; i < chips.size(); ++i) {
        const int row = static_cast<int>(i);
        if (i < chips_.size() && chips_[i].id == chips[i].id) {
            const QList<int> roles = changedRoles(chips_[i], chips[i]);
            chips_[i] = chips[i];
            if (!roles.isEmpty()) {
                emit dataChanged(index(row), index(row), roles);
            }
            continue;
        }
        auto found = std::find_if(chips_.begin() + static_cast<std::ptrdiff_t>(i), chips_.end(),
                                  [&](const OptionChip& chip) { return chip.id == chips[i].id; });
        if (found != chips_.end()) {
            const int from = static_cast<int>(found - chips_.begin());
            beginMoveRows(QModelIndex(), from, from, QModelIndex(), row);
            OptionChip moved = *found;
            chips_.erase(found);
            chips_.insert(chips_.begin() + row, moved);
            endMoveRows();
            const QList<int> roles = changedRoles(chips_[i], chips[i]);
            chips_[i] = chips[i];
            if (!roles.isEmpty()) {
                emit dataChanged(index(row), index(row), roles);
            }
        } else {
            beginInsertRows(QModelIndex(), row, row);
            chips_.insert(chips_.begin() + row, chips[i]);
            endInsertRows();
        }
    }
    if (count() != before) {
        emit countChanged();
    }
}

int ChipListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ChipListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const OptionChip& chip = chips_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case chipId:
        return QString::fromStdString(chip.id);
    case title:
        return QString::fromStdString(chip.title);
    case symbol:
        return QString::fromStdString(chip.symbol);
    case help:
        return QString::fromStdString(chip.help);
    case on:
        return chip.on;
    case usable:
        return chip.enabled;
    case leaves:
        return chip.leaves;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChipListModel::roleNames() const {
    return {{chipId, "chipId"}, {title, "title"},   {symbol, "glyph"}, {help, "help"},
            {on, "on"},         {usable, "usable"}, {leaves, "leaves"}};
}

} // namespace korvanta::app
