#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "app/Project/Route.hpp"

namespace korvanta::app {

class ProjectModel;

// What a project window's shell reads of its open project, in the shape the views bind to: the
// page of the route, the grid kept under the detail view, the wash tint, and the chat column's
// edge. Follows the model's changes; observers hear only of a different value. GUI thread only.
class ProjectScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* project READ projectObject WRITE setProjectObject NOTIFY projectChanged)
    Q_PROPERTY(QString routeKind READ routeKind NOTIFY changed)
    Q_PROPERTY(QString routeSet READ routeSet NOTIFY changed)
    Q_PROPERTY(QString routeSlug READ routeSlug NOTIFY changed)
    Q_PROPERTY(QString gridKind READ gridKind NOTIFY changed)
    Q_PROPERTY(QString gridSet READ gridSet NOTIFY changed)
    Q_PROPERTY(bool gridInFront READ gridInFront NOTIFY changed)
    Q_PROPERTY(bool flying READ flying NOTIFY changed)
    Q_PROPERTY(bool lightboxOpen READ lightboxOpen NOTIFY changed)
    Q_PROPERTY(QVariant washColor READ washColor NOTIFY changed)
    Q_PROPERTY(bool chatEdgeDrawn READ chatEdgeDrawn NOTIFY changed)

public:
    explicit ProjectScreen(QObject* parent = nullptr);

    // The name of a route's page kind: "library", "set", "favorites", "archived", "icon".
    static QString kindName(Route::Kind kind);
    // Whether the chat column draws its leading edge line: on an icon page, and on a grid page
    // that shows neither icons nor placeholder cells.
    static bool edgeDrawn(bool iconRoute, bool anyIcons, bool anyGhosts);

    ProjectModel* project() const;
    void setProject(ProjectModel* project);

    QString routeKind() const { return state_.routeKind; }
    QString routeSet() const { return state_.routeSet; }
    QString routeSlug() const { return state_.routeSlug; }
    // The page kind of the grid layer; empty when there is none.
    QString gridKind() const { return state_.gridKind; }
    QString gridSet() const { return state_.gridSet; }
    bool gridInFront() const { return state_.gridInFront; }
    bool flying() const { return state_.flying; }
    bool lightboxOpen() const { return state_.lightboxOpen; }
    // The set colour of the page, or nothing.
    QVariant washColor() const { return state_.wash.isValid() ? QVariant(state_.wash) : QVariant(); }
    bool chatEdgeDrawn() const { return state_.edge; }

    // The pages and toggles the shell's controls ask for.
    Q_INVOKABLE void showLibrary();
    Q_INVOKABLE void showFavorites();
    Q_INVOKABLE void showArchived();
    Q_INVOKABLE void showSet(const QString& id);
    Q_INVOKABLE void back();
    Q_INVOKABLE void toggleSidebar();
    Q_INVOKABLE void toggleChatPane();

signals:
    void projectChanged();
    void changed();

private:
    struct State {
        QString routeKind;
        QString routeSet;
        QString routeSlug;
        QString gridKind;
        QString gridSet;
        bool gridInFront = true;
        bool flying = false;
        bool lightboxOpen = false;
        QColor wash;
        bool edge = false;
        bool operator==(const State&) const = default;
    };

    QObject* projectObject() const;
    void setProjectObject(QObject* project);
    void refresh();
    void refreshSoon();

    QPointer<ProjectModel> project_;
    State state_;
    bool refreshPending_ = false;
};

} // namespace korvanta::app
