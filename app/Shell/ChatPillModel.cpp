/*
 * Tracks the chat that the current project's scope points to and turns project and session signals
 * into the pill's own. Project moves and expansion run through scopeMoved, which picks the session
 * to follow and ends a menu whose chat is no longer in scope. Two sessions are held apart:
 * `engine_`, followed for its busy state while expanded, and `menuChat_`, fixed by menuOpening for
 * the menu's actions.
 */
#include "app/Shell/ChatPillModel.hpp"

#include "app/Chat/AgentSession.hpp"
#include "app/Chat/ConversationHub.hpp"
#include "app/Project/ProjectModel.hpp"

namespace korvanta::app {

QObject* ChatPillModel::projectObject() const { return project_.data(); }

void ChatPillModel::setProject(QObject* project) { setProject(qobject_cast<ProjectModel*>(project)); }

void ChatPillModel::setProject(ProjectModel* project) {
    if (project == project_) {
        return;
    }
    if (project_) {
        // Without this the project left behind would go on driving the pill's state.
        disconnect(project_, nullptr, this, nullptr);
    }
    project_ = project;
    if (project_) {
        connect(project_, &ProjectModel::chatPaneOpenChanged, this, &ChatPillModel::stateChanged);
        connect(project_, &ProjectModel::busyChanged, this, &ChatPillModel::stateChanged);
        connect(project_, &ProjectModel::routeChanged, this, &ChatPillModel::scopeMoved);
        connect(project_, &ProjectModel::setsChanged, this, &ChatPillModel::scopeMoved);
        connect(project_, &ProjectModel::iconsChanged, this, &ChatPillModel::scopeMoved);
        connect(project_, &QObject::destroyed, this, &ChatPillModel::scopeMoved);
    }
    emit projectChanged();
    scopeMoved();
}

void ChatPillModel::setExpanded(bool expanded) {
    if (expanded == expanded_) {
        return;
    }
    // Stored before scopeMoved, which reads it to decide whether a session is followed.
    expanded_ = expanded;
    emit expandedChanged();
    scopeMoved();
}

void ChatPillModel::scopeMoved() {
    // The session menu is built while the pill is expanded, and with it the scope's engine.
    follow(expanded_ ? engine() : nullptr);
    emit stateChanged();
    // Asks engine() again because `engine_` is null while collapsed and would make an open menu
    // look left. If the menu opened on chat A and the route moves to chat B, A is dropped here,
    // and the menu actions do nothing until menuOpening runs again.
    if (menuChat_ && engine() != menuChat_) {
        menuChat_.clear();
        emit menuChatLeft();
    }
}

void ChatPillModel::follow(AgentSession* engine) {
    if (engine == engine_) {
        return;
    }
    // Only the busy connection is dropped, through its handle.
    disconnect(engineBusy_);
    engine_ = engine;
    if (engine_) {
        engineBusy_ = connect(engine_, &AgentSession::busyChanged, this, &ChatPillModel::stateChanged);
    }
}

AgentSession* ChatPillModel::engine() {
    if (!project_ || project_->isClosed()) {
        return nullptr;
    }
    auto scope = project_->chatScope();
    ConversationHub* hub = project_->hub();
    if (!scope || hub == nullptr) {
        return nullptr;
    }
    return &hub->conversation(*scope);
}

bool ChatPillModel::chatPaneOpen() const { return project_ && project_->chatPaneOpen(); }

bool ChatPillModel::chatBusy() const { return project_ && project_->chatBusy(); }

bool ChatPillModel::hasScope() const { return project_ && project_->chatScope().has_value(); }

// False while collapsed even when a scope exists, since no session is followed then.
bool ChatPillModel::canStartNewSession() const {
    if (!hasScope() || !engine_) {
        return false;
    }
    return !engine_->isMock() && !engine_->busy();
}

QString ChatPillModel::toggleHelp() const {
    return toggleLabel() + QStringLiteral(" (") + QLatin1String(shortcut) + QStringLiteral(")");
}

QString ChatPillModel::toggleLabel() const {
    return chatPaneOpen() ? QStringLiteral("Hide chat") : QStringLiteral("Show chat");
}

void ChatPillModel::toggle() {
    if (project_) {
        project_->toggleChatPane();
    }
}

void ChatPillModel::menuOpening() { menuChat_ = engine(); }

// Checks the session again at the click, as it may have become busy since the menu opened.
void ChatPillModel::newSession() {
    AgentSession* chat = menuChat_.data();
    if (chat == nullptr || chat->isMock() || chat->busy()) {
        return;
    }
    chat->activate();
    chat->newSession();
}

void ChatPillModel::openInTerminal() {
    if (AgentSession* chat = menuChat_.data()) {
        chat->openInTerminal();
    }
}

} // namespace korvanta::app
