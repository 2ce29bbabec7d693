#pragma once

#include <cstddef>

#include <QAbstractListModel>

#include "app/Chat/ChatRows.hpp"

namespace korvanta::app {

// A chat's transcript rows as a list model for the views: one entry per row with its id and
// kind; every change is reported for the rows it touches. Reads the rows it is told about and
// lives on the GUI thread with them.
class ChatRowModel : public QAbstractListModel, public ChatRows::Observer {
    Q_OBJECT

public:
    // In row-kind order.
    enum class Kind { user, text, tool, permission, question, notice, builds, footer };
    Q_ENUM(Kind)

    enum Role { rowIDRole = Qt::UserRole + 1, kindRole, textRole };
    Q_ENUM(Role)

    explicit ChatRowModel(const ChatRows& rows, QObject* parent = nullptr);

    static Kind kindOf(const AgentRow::Kind& kind) { return static_cast<Kind>(kind.value.index()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void inserted(std::size_t index) override;
    void changed(std::size_t index) override;
    void reset() override;
    void removing(std::size_t index) override;
    void removed(std::size_t index) override;

private:
    const ChatRows& rows_;
    // The rows the views know of; rows are added at the end, taken out one at a time, or replaced
    // whole.
    int shown_ = 0;
};

} // namespace korvanta::app
