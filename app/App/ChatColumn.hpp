#pragma once

#include <optional>
#include <vector>

#include <QAbstractListModel>
#include <QPointer>

#include "app/Chat/Pane/TranscriptRetention.hpp"

namespace korvanta::app {

class ProjectModel;

// What the chat column shows of its open project: the chat of the page on screen (the set's, or
// the icon's), and the transcripts kept built for it and the chat shown before, as a list the
// pane draws one transcript per row of. Tells the project's chats which one is on screen. The
// list says exactly what changed: a kept transcript is never rebuilt. GUI thread only.
class ChatColumn : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QObject* project READ projectObject WRITE setProjectObject NOTIFY projectChanged)
    // The chat whose task line and composer show (an AgentSession); kept while no page has a chat.
    Q_PROPERTY(QObject* current READ current NOTIFY currentChanged)
    // Whether the page on screen has a chat.
    Q_PROPERTY(bool scoped READ scoped NOTIFY currentChanged)

public:
    enum Role { agentRole = Qt::UserRole + 1, activeRole };

    explicit ChatColumn(QObject* parent = nullptr);
    ~ChatColumn() override;

    QObject* projectObject() const;
    void setProjectObject(QObject* project);
    QObject* current() const { return current_; }
    bool scoped() const { return scope_.has_value(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Looks at the project's page again (called on every change that can move the chat).
    void refresh();

signals:
    void projectChanged();
    void currentChanged();

private:
    void watch(QObject* agent);
    void leave();

    QPointer<ProjectModel> project_;
    std::optional<agent::ConversationScope> scope_;
    TranscriptRetention retention_;
    std::vector<TranscriptRetention::Slot> shown_;
    QPointer<QObject> current_;
    QPointer<QObject> watched_;
};

} // namespace korvanta::app
