#include "app/Pane/PaneHeader.hpp"

#include <string>
#include <vector>

#include "app/Chat/AgentSession.hpp"
#include "app/Look/MenuContent.hpp"
#include "app/Pane/PaneTexts.hpp"
#include "app/Project/ProjectModel.hpp"

namespace korvanta::app {

PaneHeader::PaneHeader(QObject* parent)
    : QObject(parent), menu_(new MenuContent(this)), now_([] { return StateCoding::now(); }) {
    updateTitle();
}

QObject* PaneHeader::sessionObject() const { return session_; }
QObject* PaneHeader::projectObject() const { return project_; }
QObject* PaneHeader::menuObject() const { return menu_; }

void PaneHeader::setSessionObject(QObject* session) { setSession(qobject_cast<AgentSession*>(session)); }
void PaneHeader::setProjectObject(QObject* project) { setProject(qobject_cast<ProjectModel*>(project)); }

void PaneHeader::setSession(AgentSession* session) {
    if (session_ == session) {
        return;
    }
    for (const auto& connection : watched_) {
        disconnect(connection);
    }
    watched_.clear();
    session_ = session;
    if (session) {
        // The menu is filled while it shows; these keep an open menu in step with the chat. Not at
        // once: an item the user picked changes the chat while the menu still handles the pick,
        // and filling the menu then would take the item away before the menu closes.
        for (auto signal : {&AgentSession::sessionsChanged, &AgentSession::busyChanged,
                            &AgentSession::statusChanged, &AgentSession::sessionIDChanged,
                            &AgentSession::loadingHistoryChanged, &AgentSession::reportedModelChanged,
                            &AgentSession::isEmptyChanged, &AgentSession::harnessChanged,
                            &AgentSession::outdatedChanged}) {
            watched_.append(connect(
                session, signal, this,
                [this] {
                    if (menu_->count() > 0) {
                        fillMenu();
                    }
                },
                Qt::QueuedConnection));
        }
        watched_.append(connect(session, &QObject::destroyed, this, [this] {
            updateTitle();
            emit sessionChanged();
        }));
    }
    menu_->clear();
    emit sessionChanged();
    updateTitle();
}

void PaneHeader::setProject(ProjectModel* project) {
    if (project_ == project) {
        return;
    }
    for (const auto& connection : projectWatched_) {
        disconnect(connection);
    }
    projectWatched_.clear();
    project_ = project;
    if (project) {
        projectWatched_.append(connect(project, &ProjectModel::iconsChanged, this, &PaneHeader::updateTitle));
        projectWatched_.append(connect(project, &ProjectModel::setsChanged, this, &PaneHeader::updateTitle));
        projectWatched_.append(connect(project, &QObject::destroyed, this, &PaneHeader::updateTitle));
    }
    emit projectChanged();
    updateTitle();
}

void PaneHeader::updateTitle() {
    std::optional<agent::ConversationScope> scope;
    if (session_) {
        scope = session_->scope();
    }
    const QString title = QString::fromStdString(PaneTexts::title(scope, project_.data()));
    if (title != title_) {
        title_ = title;
        emit titleChanged();
    }
}

void PaneHeader::openMenu() {
    fillMenu();
    if (session_) {
        session_->refreshSessions();
    }
}

std::vector<PaneHeader::SessionRow> PaneHeader::sessionRows(const std::vector<agent::SessionSummary>& sessions,
                                                            const std::optional<std::string>& current, bool busy,
                                                            Date now) {
    std::vector<SessionRow> rows;
    if (sessions.empty()) {
        rows.push_back(SessionRow{"No Sessions Yet", true, false, false, {}, agent::Harness::claude});
    }
    for (const auto& entry : sessions) {
        rows.push_back(SessionRow{PaneTexts::sessionLabel(entry, now), false, current == entry.id, !busy, entry.id,
                                  entry.harness});
    }
    return rows;
}

void PaneHeader::fillMenu() {
    menu_->clear();
    AgentSession* session = session_;
    if (!session) {
        return;
    }
    const QPointer<AgentSession> chat(session);
    menu_->append({ActionMenuItem::header(
        QString::fromStdString(PaneTexts::menuLine(session->harness(), session->caption())))});
    menu_->append({ActionMenuItem::separator()});
    menu_->append({ActionMenuItem::item("Open in Terminal", [chat] {
        if (chat) {
            chat->openInTerminal();
        }
    })});
    ActionMenuItem fresh = ActionMenuItem::item("New Session", [chat] {
        if (chat) {
            chat->newSession();
        }
    });
    fresh.enabled = session->canStartNewSession();
    menu_->append({std::move(fresh)});
    std::vector<ActionMenuItem> rows;
    for (const SessionRow& shown : sessionRows(session->sessions(), session->sessionID(), session->busy(), now_())) {
        if (shown.line) {
            rows.push_back(ActionMenuItem::header(QString::fromStdString(shown.title)));
            continue;
        }
        ActionMenuItem row = ActionMenuItem::item(QString::fromStdString(shown.title),
                                                  [chat, id = shown.id, harness = shown.harness] {
                                                      if (chat) {
                                                          chat->switchSession(id, harness);
                                                      }
                                                  });
        row.checked = shown.checked;
        row.enabled = shown.enabled;
        rows.push_back(std::move(row));
    }
    menu_->addSubmenu(MenuParent{"Sessions", std::nullopt, false}, std::move(rows));
}

} // namespace korvanta::app
