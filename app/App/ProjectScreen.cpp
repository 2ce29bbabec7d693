#include "app/App/ProjectScreen.hpp"

#include "app/Project/ProjectModel.hpp"

namespace korvanta::app {

ProjectScreen::ProjectScreen(QObject* parent) : QObject(parent) { refresh(); }

QString ProjectScreen::kindName(Route::Kind kind) {
    switch (kind) {
    case Route::Kind::library:
        return QStringLiteral("library");
    case Route::Kind::set:
        return QStringLiteral("set");
    case Route::Kind::favorites:
        return QStringLiteral("favorites");
    case Route::Kind::archived:
        return QStringLiteral("archived");
    case Route::Kind::icon:
        return QStringLiteral("icon");
    }
    return {};
}

bool ProjectScreen::edgeDrawn(bool iconRoute, bool anyIcons, bool anyGhosts) {
    if (iconRoute) {
        return true;
    }
    if (anyIcons) {
        return false;
    }
    return !anyGhosts;
}

ProjectModel* ProjectScreen::project() const { return project_; }

QObject* ProjectScreen::projectObject() const { return project_; }

void ProjectScreen::setProjectObject(QObject* project) { setProject(qobject_cast<ProjectModel*>(project)); }

void ProjectScreen::setProject(ProjectModel* project) {
    if (project_ == project) {
        return;
    }
    if (project_) {
        disconnect(project_, nullptr, this, nullptr);
    }
    project_ = project;
    if (project_) {
        for (auto signal : {&ProjectModel::routeChanged, &ProjectModel::gridUnderChanged, &ProjectModel::flightChanged,
                            &ProjectModel::listsChanged, &ProjectModel::jobsChanged, &ProjectModel::iconsChanged,
                            &ProjectModel::setsChanged, &ProjectModel::detailChanged, &ProjectModel::filterChanged,
                            &ProjectModel::gridSortChanged, &ProjectModel::builtIconsChanged,
                            &ProjectModel::loadedChanged}) {
            connect(project_, signal, this, &ProjectScreen::refreshSoon);
        }
        connect(project_, &QObject::destroyed, this, &ProjectScreen::refresh);
    }
    emit projectChanged();
    refresh();
}

void ProjectScreen::refreshSoon() {
    // A model change comes as several signals (the route, then the grid kept under it); the
    // views see only where they end up, never a grid that is briefly missing.
    if (refreshPending_) {
        return;
    }
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, &ProjectScreen::refresh, Qt::QueuedConnection);
}

void ProjectScreen::refresh() {
    refreshPending_ = false;
    State next;
    if (project_ && !project_->isClosed()) {
        ProjectModel& model = *project_;
        const Route& route = model.route();
        next.routeKind = kindName(route.kind);
        next.routeSet = QString::fromStdString(route.set);
        next.routeSlug = QString::fromStdString(route.slug);
        next.gridInFront = route.isGrid();
        const std::optional<Route> grid = model.gridRoute();
        if (grid && grid->isGrid()) {
            next.gridKind = kindName(grid->kind);
            next.gridSet = QString::fromStdString(grid->set);
        }
        next.flying = model.flight().has_value();
        next.lightboxOpen = model.lightbox().has_value();
        if (const std::optional<QColor> wash = model.washColor()) {
            next.wash = *wash;
        }
        const bool iconRoute = route.kind == Route::Kind::icon;
        next.edge = iconRoute ? true : edgeDrawn(false, !model.shownIcons().empty(), !model.shownGhosts().empty());
    } else {
        next.routeKind = kindName(Route::Kind::library);
        next.gridKind = next.routeKind;
        next.edge = true;
    }
    if (next == state_) {
        return;
    }
    state_ = std::move(next);
    emit changed();
}

void ProjectScreen::showLibrary() {
    if (project_) {
        project_->show(Route::library());
    }
}

void ProjectScreen::showFavorites() {
    if (project_) {
        project_->show(Route::favorites());
    }
}

void ProjectScreen::showArchived() {
    if (project_) {
        project_->show(Route::archived());
    }
}

void ProjectScreen::showSet(const QString& id) {
    if (project_) {
        project_->show(Route::ofSet(id.toStdString()));
    }
}

void ProjectScreen::back() {
    if (project_) {
        project_->back();
    }
}

void ProjectScreen::toggleSidebar() {
    if (project_) {
        project_->toggleSidebar();
    }
}

void ProjectScreen::toggleChatPane() {
    if (project_) {
        project_->toggleChatPane();
    }
}

} // namespace korvanta::app
