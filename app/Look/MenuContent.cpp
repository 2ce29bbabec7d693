/*
 * Keeps a menu's rows in one vector and serves them to views as a flat list model. The adding
 * methods work out the new row range, announce it, move the entries in and only then emit
 * countChanged, so a view's row count stays in step with the vector. A submenu is a nested
 * instance, owned by the menu that lists it. A choice goes through trigger, which signals the row
 * and then runs its closure.
 */
#include "app/Look/MenuContent.hpp"

#include <QVariantMap>

namespace korvanta::app {

// A valid parent means a view asks for the children of a row; a flat list has none, and submenus
// are reached through SubmenuRole instead.
int MenuContent::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant MenuContent::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
        return {};
    }
    const ActionMenuItem& entry = entries_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case KindRole:
        switch (entry.kind) {
        case ActionMenuItem::Kind::Separator:
            return QStringLiteral("separator");
        case ActionMenuItem::Kind::Header:
            return QStringLiteral("header");
        case ActionMenuItem::Kind::Submenu:
            return QStringLiteral("submenu");
        case ActionMenuItem::Kind::Item:
            break;
        }
        return QStringLiteral("item");
    case Qt::DisplayRole:
    case TitleRole:
        return entry.title;
    case SubtitleRole:
        // A missing subtitle reaches the delegate as an empty string, so the two look the same
        // there.
        return entry.subtitle.value_or(QString());
    case CheckedRole:
        return entry.checked;
    case EnabledRole:
        return entry.enabled;
    case SubmenuRole:
        return QVariant::fromValue<QObject*>(entry.submenu);
    default:
        return {};
    }
}

QHash<int, QByteArray> MenuContent::roleNames() const {
    // Delegates bind to these names. `checkMark` and `itemEnabled` differ from the keys `checked`
    // and `enabled` that the QML addSection reads.
    return {{KindRole, "kind"}, {TitleRole, "title"}, {SubtitleRole, "subtitle"}, {CheckedRole, "checkMark"},
            {EnabledRole, "itemEnabled"}, {SubmenuRole, "submenu"}};
}

int MenuContent::firstEntry() const {
    for (std::size_t row = 0; row < entries_.size(); ++row) {
        const ActionMenuItem& entry = entries_[row];
        const bool stops = entry.kind == ActionMenuItem::Kind::Item || entry.kind == ActionMenuItem::Kind::Submenu;
        if (stops && entry.enabled) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

void MenuContent::addSection(const std::optional<QString>& title, std::vector<ActionMenuItem> items) {
    // Separator, header and items are gathered first so that they go in as one insertion with one
    // countChanged.
    std::vector<ActionMenuItem> added;
    if (!entries_.empty() && entries_.back().kind != ActionMenuItem::Kind::Separator) {
        added.push_back(ActionMenuItem::separator());
    }
    if (title) {
        added.push_back(ActionMenuItem::header(*title));
    }
    for (auto& item : items) {
        added.push_back(std::move(item));
    }
    // Reached with no title and no items when the menu is empty or already ends in a separator. An
    // insertion of no rows would have a last row before its first.
    if (added.empty()) {
        return;
    }
    const int first = count();
    // The last row is inclusive: with 2 rows present, a separator, a header and one item take rows
    // 2 to 4.
    beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
    for (auto& entry : added) {
        entries_.push_back(std::move(entry));
    }
    endInsertRows();
    emit countChanged();
}

void MenuContent::addSection(const QVariant& title, const QVariantList& items) {
    std::optional<QString> heading;
    // A null title means no header at all, while an empty text still adds one.
    if (title.isValid() && !title.isNull()) {
        heading = title.toString();
    }
    std::vector<ActionMenuItem> entries;
    for (const QVariant& value : items) {
        const QVariantMap map = value.toMap();
        ActionMenuItem item;
        item.title = map.value(QStringLiteral("title")).toString();
        if (const QVariant subtitle = map.value(QStringLiteral("subtitle")); subtitle.isValid() && !subtitle.isNull()) {
            item.subtitle = subtitle.toString();
        }
        item.checked = map.value(QStringLiteral("checked")).toBool();
        // An item that does not mention `enabled` can be chosen; a missing `checked` counts as
        // false.
        item.enabled = map.value(QStringLiteral("enabled"), true).toBool();
        const QVariant run = map.value(QStringLiteral("run"));
        // An item without a callable `run` is still added; choosing it emits triggered all the
        // same.
        if (run.canConvert<QJSValue>()) {
            QJSValue function = run.value<QJSValue>();
            if (function.isCallable()) {
                item.run = [function]() mutable { function.call(); };
            }
        }
        entries.push_back(std::move(item));
    }
    addSection(heading, std::move(entries));
}

void MenuContent::append(std::vector<ActionMenuItem> items) {
    if (items.empty()) {
        return;
    }
    const int first = count();
    beginInsertRows({}, first, first + static_cast<int>(items.size()) - 1);
    for (auto& entry : items) {
        entries_.push_back(std::move(entry));
    }
    endInsertRows();
    emit countChanged();
}

void MenuContent::addSubmenu(const MenuParent& parent, std::vector<ActionMenuItem> items) {
    ActionMenuItem entry;
    entry.kind = ActionMenuItem::Kind::Submenu;
    entry.title = parent.title;
    entry.subtitle = parent.subtitle;
    entry.checked = parent.checked;
    entry.submenu = new MenuContent(this);
    // The new content is empty, so its items start at row 0 with no separator. It is filled before
    // its row is announced, so views find the submenu complete.
    entry.submenu->addSection(std::nullopt, std::move(items));
    const int row = count();
    beginInsertRows({}, row, row);
    entries_.push_back(std::move(entry));
    endInsertRows();
    emit countChanged();
}

void MenuContent::clear() {
    if (entries_.empty()) {
        return;
    }
    beginResetModel();
    std::vector<ActionMenuItem> gone;
    // The swap empties the model before the reset ends, while `gone` keeps the submenu pointers
    // for the deletion below.
    gone.swap(entries_);
    endResetModel();
    emit countChanged();
    // The views let go of the submenus on the reset; they go once the event loop comes round.
    for (const auto& entry : gone) {
        // Deferring also lets a submenu's own trigger finish when the closure it runs is what
        // clears this menu.
        if (entry.submenu) {
            entry.submenu->deleteLater();
        }
    }
}

// Keeps the row and its submenu object in place, so a change of text or check mark needs no
// rebuild. An invalid row answers false, like a row that already matches.
bool MenuContent::apply(int row, const MenuParent& parent) {
    if (row < 0 || row >= count()) {
        return false;
    }
    ActionMenuItem& entry = entries_[static_cast<std::size_t>(row)];
    QList<int> roles;
    if (entry.title != parent.title) {
        entry.title = parent.title;
        // The title is served under two roles, so both must be announced.
        roles << TitleRole << Qt::DisplayRole;
    }
    if (entry.subtitle != parent.subtitle) {
        entry.subtitle = parent.subtitle;
        roles << SubtitleRole;
    }
    if (entry.checked != parent.checked) {
        entry.checked = parent.checked;
        roles << CheckedRole;
    }
    if (roles.isEmpty()) {
        return false;
    }
    const QModelIndex at = index(row);
    emit dataChanged(at, at, roles);
    return true;
}

void MenuContent::trigger(int row) {
    if (row < 0 || row >= count()) {
        return;
    }
    const ActionMenuItem& entry = entries_[static_cast<std::size_t>(row)];
    if (entry.kind != ActionMenuItem::Kind::Item || !entry.enabled) {
        return;
    }
    // The closure may rebuild this very menu; it runs on a copy.
    const auto run = entry.run;
    // Directly connected slots run here, ahead of the closure, and may change the entries. `entry`
    // can dangle from this point on, so only `run` and `row` are used.
    emit triggered(row);
    if (run) {
        run();
    }
}

} // namespace korvanta::app
