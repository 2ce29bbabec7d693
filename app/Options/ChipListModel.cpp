#include "app/Options/ChipListModel.hpp"

namespace korvanta::app {

QList<int> ChipListModel::changedRoles(const OptionChip& a, const OptionChip& b) const {
    QList<int> roles;
    if (a.title != b.title) {
        roles << title;
    }
    if (a.symbol != b.symbol) {
        roles << symbol;
    }
    if (a.help != b.help) {
        roles << help;
    }
    if (a.on != b.on) {
        roles << on;
    }
    if (a.enabled != b.enabled) {
        roles << usable;
    }
    if (a.leaves != b.leaves) {
        roles << leaves;
    }
    return roles;
}

QVariant ChipListModel::data(const QModelIndex& index, int role) const {
    const OptionChip* chip = at(index);
    if (chip == nullptr) {
        return {};
    }
    switch (role) {
    case chipId:
        return QString::fromStdString(chip->id);
    case title:
        return QString::fromStdString(chip->title);
    case symbol:
        return QString::fromStdString(chip->symbol);
    case help:
        return QString::fromStdString(chip->help);
    case on:
        return chip->on;
    case usable:
        return chip->enabled;
    case leaves:
        return chip->leaves;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChipListModel::roleNames() const {
    return {{chipId, "chipId"}, {title, "title"},   {symbol, "glyph"}, {help, "help"},
            {on, "on"},         {usable, "usable"}, {leaves, "leaves"}};
}

} // namespace korvanta::app
