#include "app/Library/ArchivedSetList.hpp"

#include <algorithm>
#include <set>

#include "core/Base/OutsideText.hpp"

namespace korvanta::app {

int ArchivedSetList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

std::string ArchivedSetList::help(const std::string& title) {
    return OutsideText::plain(title) + ". Right-click to restore or delete.";
}

QVariant ArchivedSetList::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Entry& entry = entries_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IdRole:
        return QString::fromStdString(entry.id);
    case TitleRole:
        return QString::fromStdString(OutsideText::plain(entry.title));
    case CountRole:
        return QVariant::fromValue(static_cast<int>(entry.count));
    case ColorRole:
        return entry.color;
    case HelpRole:
        return QString::fromStdString(help(entry.title));
    case DeletableRole:
        return entry.deletable;
    default:
        return {};
    }
}

QHash<int, QByteArray> ArchivedSetList::roleNames() const {
    return {{IdRole, "setID"},   {TitleRole, "title"}, {CountRole, "count"},
            {ColorRole, "setColor"}, {HelpRole, "help"},   {DeletableRole, "deletable"}};
}

QList<int> ArchivedSetList::changedRoles(const Entry& was, const Entry& now) {
    QList<int> roles;
    if (was.title != now.title) {
        roles << TitleRole << HelpRole;
    }
    if (was.count != now.count) {
        roles << CountRole;
    }
    if (was.color != now.color) {
        roles << ColorRole;
    }
    if (was.deletable != now.deletable) {
        roles << DeletableRole;
    }
    return roles;
}

void ArchivedSetList::setEntries(std::vector<Entry> entries) {
    const int before = count();
    std::set<std::string> kept;
    for (const auto& entry : entries) {
        kept.insert(entry.id);
    }
    // Rows that leave, from the back.
    for (int row = count() - 1; row >= 0; --row) {
        if (!kept.contains(entries_[static_cast<std::size_t>(row)].id)) {
            beginRemoveRows({}, row, row);
            entries_.erase(entries_.begin() + row);
            endRemoveRows();
        }
    }
    // Then row by row: the entry is in place, moves up from further down, or is new.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int row = static_cast<int>(i);
        if (i < entries_.size() && entries_[i].id == entries[i].id) {
            const QList<int> roles = changedRoles(entries_[i], entries[i]);
            entries_[i] = entries[i];
            if (!roles.isEmpty()) {
                emit dataChanged(index(row), index(row), roles);
            }
            continue;
        }
        auto found = std::find_if(entries_.begin() + static_cast<long>(i), entries_.end(),
                                  [&](const Entry& entry) { return entry.id == entries[i].id; });
        if (found != entries_.end()) {
            const int from = static_cast<int>(found - entries_.begin());
            beginMoveRows({}, from, from, {}, row);
            Entry moving = std::move(*found);
            entries_.erase(found);
            entries_.insert(entries_.begin() + row, std::move(moving));
            endMoveRows();
            const QList<int> roles = changedRoles(entries_[i], entries[i]);
            entries_[i] = entries[i];
            if (!roles.isEmpty()) {
                emit dataChanged(index(row), index(row), roles);
            }
            continue;
        }
        beginInsertRows({}, row, row);
        entries_.insert(entries_.begin() + row, entries[i]);
        endInsertRows();
    }
    if (count() != before) {
        emit countChanged();
    }
}

} // namespace korvanta::app
