#pragma once

#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QColor>

namespace korvanta::app {

// The archived sets as the archive page's chips: one row per set in the project's order.
// `setEntries` diffs by set id and says exactly what changed (removals, moves, inserts, then
// `dataChanged` for the roles that differ); it never resets.
class ArchivedSetList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    struct Entry {
        std::string id;
        std::string title;
        long count = 0;
        QColor color;
        // "Delete Set…" is offered (no running render writes into the set).
        bool deletable = true;
        bool operator==(const Entry&) const = default;
    };

    enum Role { IdRole = Qt::UserRole + 1, TitleRole, CountRole, ColorRole, HelpRole, DeletableRole };

    explicit ArchivedSetList(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setEntries(std::vector<Entry> entries);
    const std::vector<Entry>& entries() const { return entries_; }
    int count() const { return static_cast<int>(entries_.size()); }

    // The chip's help: the whole title, then how to act on it.
    static std::string help(const std::string& title);

signals:
    void countChanged();

private:
    static QList<int> changedRoles(const Entry& was, const Entry& now);

    std::vector<Entry> entries_;
};

} // namespace korvanta::app
