#include "app/Options/TaskEntryModel.hpp"

#include "app/Options/BackgroundLineModel.hpp"

namespace korvanta::app {

QList<int> TaskEntryModel::changedRoles(const TaskLine::Entry& a, const TaskLine::Entry& b) const {
    QList<int> roles;
    if (a.state != b.state) {
        roles << state;
    }
    if (a.title != b.title) {
        roles << title;
    }
    if (a.activity != b.activity) {
        roles << activity;
    }
    if (a.trailing != b.trailing) {
        roles << trailing;
    }
    if (a.trailingTone != b.trailingTone) {
        roles << tone;
    }
    return roles;
}

QVariant TaskEntryModel::data(const QModelIndex& index, int role) const {
    const TaskLine::Entry* found = at(index);
    if (found == nullptr) {
        return {};
    }
    const TaskLine::Entry& entry = *found;
    switch (role) {
    case entryId:
        return QString::fromStdString(entry.id);
    case state:
        return QString::fromStdString(entry.state);
    case title:
        return QString::fromStdString(entry.title);
    case activity:
        return QString::fromStdString(entry.activity);
    case trailing:
        return QString::fromStdString(entry.trailing);
    case tone:
        return BackgroundLineModel::toneName(entry.trailingTone);
    default:
        return {};
    }
}

QHash<int, QByteArray> TaskEntryModel::roleNames() const {
    return {{entryId, "entryId"}, {state, "phase"},       {title, "title"},
            {activity, "activity"}, {trailing, "trailing"}, {tone, "tone"}};
}

} // namespace korvanta::app
