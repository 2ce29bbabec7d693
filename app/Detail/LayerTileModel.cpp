#include "app/Detail/LayerTileModel.hpp"

namespace korvanta::app {

int LayerTileModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant LayerTileModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case NameRole:
        return row.name;
    case ImageRole:
        return row.image ? QVariant::fromValue(*row.image) : QVariant();
    case HelpRole:
        return QStringLiteral("Open ") + row.name;
    case AccessibleNameRole:
        return QStringLiteral("Layer ") + row.name;
    default:
        return {};
    }
}

QHash<int, QByteArray> LayerTileModel::roleNames() const {
    return {{NameRole, "name"}, {ImageRole, "image"}, {HelpRole, "help"}, {AccessibleNameRole, "accessibleName"}};
}

void LayerTileModel::setRows(std::vector<Row> next) {
    const int was = count();
    const int now = static_cast<int>(next.size());
    if (now < was) {
        beginRemoveRows({}, now, was - 1);
        rows_.resize(static_cast<std::size_t>(now));
        endRemoveRows();
    }
    for (int i = 0; i < std::min(was, now); ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (rows_[at] == next[at]) {
            continue;
        }
        QList<int> roles;
        if (rows_[at].name != next[at].name) {
            roles << NameRole << HelpRole << AccessibleNameRole;
        }
        if (rows_[at].image != next[at].image) {
            roles << ImageRole;
        }
        rows_[at] = next[at];
        emit dataChanged(index(i), index(i), roles);
    }
    if (now > was) {
        beginInsertRows({}, was, now - 1);
        rows_.insert(rows_.end(), next.begin() + was, next.end());
        endInsertRows();
    }
    if (now != was) {
        emit countChanged();
    }
}

} // namespace korvanta::app
