#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include "app/Chat/AgentSession.hpp"
#include "app/Project/ProjectModel.hpp"

namespace korvanta::app {

// What the chat pill shows and does for a project window: the chat pane's toggle with its
// help text, the working dot of the current chat, and the session menu of the chat the page
// shows. While the pill is expanded the current scope's chat engine is made (in the hub's
// table) so its menu can be built; making it starts nothing. The session menu's items act on the
// chat the menu was opened for (`menuOpening`), and `menuChatLeft` tells the menu to close when
// the page's chat changes while it is open. GUI thread only.
class ChatPillModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* project READ projectObject WRITE setProject NOTIFY projectChanged)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)
    Q_PROPERTY(bool chatPaneOpen READ chatPaneOpen NOTIFY stateChanged)
    Q_PROPERTY(bool chatBusy READ chatBusy NOTIFY stateChanged)
    Q_PROPERTY(bool hasScope READ hasScope NOTIFY stateChanged)
    Q_PROPERTY(bool canStartNewSession READ canStartNewSession NOTIFY stateChanged)
    Q_PROPERTY(QString toggleHelp READ toggleHelp NOTIFY stateChanged)
    Q_PROPERTY(QString toggleLabel READ toggleLabel NOTIFY stateChanged)
    Q_PROPERTY(double restWidth READ restWidth CONSTANT)
    Q_PROPERTY(double expandedWidth READ expandedWidth CONSTANT)
    Q_PROPERTY(double sessionSide READ sessionSide CONSTANT)
    Q_PROPERTY(double height READ height CONSTANT)

public:
    // The pill's measures: the toggle segment (and the pill at rest), the divider, the session
    // segment's square, and the whole expanded pill.
    static constexpr double toggleWidth = 62;
    static constexpr double dividerWidth = 1;
    static constexpr double sessionWidth = 36;
    static constexpr double pillWidth = toggleWidth + dividerWidth + sessionWidth;
    static constexpr double pillHeight = 36;
    static constexpr const char* shortcut = "Ctrl+Shift+A";

    explicit ChatPillModel(QObject* parent = nullptr) : QObject(parent) {}

    ProjectModel* project() const { return project_; }
    void setProject(ProjectModel* project);
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);

    bool chatPaneOpen() const;
    bool chatBusy() const;
    bool hasScope() const;
    // "New Session" is offered: the scope's engine is neither the canned mock chat nor busy.
    bool canStartNewSession() const;
    QString toggleHelp() const;
    QString toggleLabel() const;
    double restWidth() const { return toggleWidth; }
    double expandedWidth() const { return pillWidth; }
    double sessionSide() const { return sessionWidth; }
    double height() const { return pillHeight; }

    // The engine of the current scope, made when there is none; nothing without a scope.
    AgentSession* engine();
    // The engine the pill follows (made while expanded), without making one.
    AgentSession* followed() const { return engine_; }

    Q_INVOKABLE void toggle();
    // The session menu opens for the chat the page shows now; its items act on that chat alone.
    Q_INVOKABLE void menuOpening();
    Q_INVOKABLE void newSession();
    Q_INVOKABLE void openInTerminal();

signals:
    void projectChanged();
    void expandedChanged();
    void stateChanged();
    // The page no longer shows the chat the session menu was opened for.
    void menuChatLeft();

private:
    QObject* projectObject() const;
    void setProject(QObject* project);
    void follow(AgentSession* engine);
    void scopeMoved();

    QPointer<ProjectModel> project_;
    QPointer<AgentSession> engine_;
    // The chat the session menu was last opened for.
    QPointer<AgentSession> menuChat_;
    QMetaObject::Connection engineBusy_;
    bool expanded_ = false;
};

} // namespace korvanta::app
