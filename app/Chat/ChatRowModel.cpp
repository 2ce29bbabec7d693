#include "app/Chat/ChatRowModel.hpp"

namespace korvanta::app {

ChatRowModel::ChatRowModel(const ChatRows& rows, QObject* parent)
    : QAbstractListModel(parent), rows_(rows), shown_(static_cast<int>(rows.size())) {}

int ChatRowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

QVariant ChatRowModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const AgentRow& row = rows_.rows()[static_cast<std::size_t>(index.row())];
    switch (role) {
    case rowIDRole:
        return QString::fromStdString(row.id());
    case kindRole:
        return QVariant::fromValue(kindOf(row.kind));
    case Qt::DisplayRole:
    case textRole:
        if (const auto* user = row.kind.as<AgentRow::Kind::User>()) {
            return QString::fromStdString(user->text);
        }
        if (const auto* text = row.kind.as<AgentRow::Kind::Text>()) {
            return QString::fromStdString(text->text);
        }
        if (const auto* notice = row.kind.as<AgentRow::Kind::Notice>()) {
            return QString::fromStdString(notice->text);
        }
        return QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatRowModel::roleNames() const {
    return {{rowIDRole, "rowID"}, {kindRole, "kind"}, {textRole, "text"}};
}

void ChatRowModel::inserted(std::size_t index) {
    const int row = static_cast<int>(index);
    beginInsertRows(QModelIndex(), row, row);
    shown_ = row + 1;
    endInsertRows();
}

void ChatRowModel::changed(std::size_t index) {
    const QModelIndex at = this->index(static_cast<int>(index));
    emit dataChanged(at, at);
}

void ChatRowModel::removing(std::size_t index) {
    const int row = static_cast<int>(index);
    beginRemoveRows(QModelIndex(), row, row);
}

void ChatRowModel::removed(std::size_t) {
    shown_ = static_cast<int>(rows_.size());
    endRemoveRows();
}

void ChatRowModel::reset() {
    beginResetModel();
    shown_ = static_cast<int>(rows_.size());
    endResetModel();
}

} // namespace korvanta::app
