#pragma once

#include <optional>
#include <vector>

#include <QAbstractListModel>
#include <QJSValue>
#include <QtQml/qqmlregistration.h>

#include "app/Look/ActionMenuItem.hpp"
#include "app/Look/MenuParent.hpp"

namespace korvanta::app {

// The entries of one pop-up menu, built in sections, shown by the module's `KitMenu`.
class MenuContent : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { KindRole = Qt::UserRole + 1, TitleRole, SubtitleRole, CheckedRole, EnabledRole, SubmenuRole };
    Q_ENUM(Role)

    explicit MenuContent(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(entries_.size()); }
    const std::vector<ActionMenuItem>& entries() const { return entries_; }

    // Appends a section: a separator when the menu holds something and does not already end in
    // one, then a header when `title` is given, then `items` in order (an empty list still adds
    // the separator and the header).
    void addSection(const std::optional<QString>& title, std::vector<ActionMenuItem> items);
    // The same from QML: `title` a text or null; each item a map of `title`, `subtitle`,
    // `checked`, `enabled` and `run` (a function).
    Q_INVOKABLE void addSection(const QVariant& title, const QVariantList& items);
    // Appends `items` as they are, with no separator or header before them.
    void append(std::vector<ActionMenuItem> items);
    // Appends an item that opens a submenu of `items`, looking as `parent` says.
    void addSubmenu(const MenuParent& parent, std::vector<ActionMenuItem> items);
    Q_INVOKABLE void clear();
    // Replaces the entries by a menu's items: anything with a `title` (text), `enabled`,
    // `checkable` and `checked`, and `divider()` between sections. Choosing an item calls
    // `run` with it. Every context menu of the library and the detail view is built this way.
    template <class Item, class Run>
    void setItems(const std::vector<Item>& items, Run run) {
        clear();
        std::vector<ActionMenuItem> section;
        for (const Item& item : items) {
            if (item.divider()) {
                addSection(std::nullopt, std::move(section));
                section.clear();
                continue;
            }
            ActionMenuItem entry = ActionMenuItem::item(QString::fromStdString(item.title), [run, item] { run(item); });
            entry.enabled = item.enabled;
            entry.checked = item.checkable && item.checked;
            section.push_back(std::move(entry));
        }
        addSection(std::nullopt, std::move(section));
    }

    // Brings entry `row` in line with `parent`, touching only what differs; true when
    // something changed.
    bool apply(int row, const MenuParent& parent);

    // The first entry the keyboard stops at: an enabled item or submenu; -1 for none.
    Q_INVOKABLE int firstEntry() const;

    // Runs the chosen entry's closure (items only, and only while enabled; a submenu's own
    // entries run through its content).
    Q_INVOKABLE void trigger(int row);

signals:
    void countChanged();
    void triggered(int row);

private:
    std::vector<ActionMenuItem> entries_;
};

} // namespace korvanta::app
