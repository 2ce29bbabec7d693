#include "app/App/WindowCommands.hpp"

#include <algorithm>
#include <system_error>

#include "app/App/AppModel.hpp"
#include "app/App/LinkOpener.hpp"
#include "app/App/Links.hpp"
#include "app/Base/LinkNotice.hpp"
#include "app/Base/LocalFileUrl.hpp"
#include "app/Base/PathText.hpp"
#include "app/Base/FileReveal.hpp"
#include "app/Composer/IconDragItems.hpp"
#include "app/Project/BuildFollower.hpp"
#include "app/Project/DockPreview.hpp"
#include "app/Project/ProjectModel.hpp"
#include "app/Project/SetCommands.hpp"
#include "app/Shell/RecentProjectList.hpp"
#include "core/Base/Environment.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::app {

WindowCommands::WindowCommands(QObject* parent) : QObject(parent) {
    // A link the desktop does not open shows its address in this window's notice.
    openUrl = [](const QUrl& url) {
        if (!Links::opens(url)) {
            return false;
        }
        LinkNotice::shared().open(url, QStringLiteral("main"));
        return true;
    };
    // The file manager's own "show this item" call, else the folder that holds it, else the
    // window's notice with the path to copy.
    reveal = [](const std::filesystem::path& path) { LinkNotice::shared().reveal(path, QStringLiteral("main")); };
}

AppModel* WindowCommands::app() const { return app_; }

QObject* WindowCommands::appObject() const { return app_; }

void WindowCommands::setAppObject(QObject* app) { setApp(qobject_cast<AppModel*>(app)); }

void WindowCommands::setApp(AppModel* app) {
    if (app_ == app) {
        return;
    }
    if (app_) {
        disconnect(app_, nullptr, this, nullptr);
        disconnect(&app_->dock(), nullptr, this, nullptr);
    }
    app_ = app;
    if (app_) {
        connect(app_, &AppModel::projectChanged, this, &WindowCommands::followProject);
        connect(app_, &AppModel::recentsChanged, this, &WindowCommands::changed);
        connect(&app_->dock(), &DockPreview::iconChanged, this, &WindowCommands::changed);
    }
    followProject();
    emit appChanged();
}

void WindowCommands::followProject() {
    if (followed_) {
        disconnect(followed_, nullptr, this, nullptr);
    }
    followed_ = app_ ? app_->project() : nullptr;
    if (auto* project = qobject_cast<ProjectModel*>(followed_.data())) {
        connect(project, &ProjectModel::sidebarHiddenChanged, this, &WindowCommands::changed);
        connect(project, &ProjectModel::chatPaneOpenChanged, this, &WindowCommands::changed);
    }
    emit changed();
}

bool WindowCommands::hasProject() const { return app_ && app_->project(); }

QString WindowCommands::sidebarTitle() const {
    const ProjectModel* project = app_ ? app_->project() : nullptr;
    return project && project->sidebarHidden() ? QStringLiteral("Show Sidebar") : QStringLiteral("Hide Sidebar");
}

QString WindowCommands::chatTitle() const {
    const ProjectModel* project = app_ ? app_->project() : nullptr;
    return project && !project->chatPaneOpen() ? QStringLiteral("Show Chat") : QStringLiteral("Hide Chat");
}

bool WindowCommands::dockShowing() const { return app_ && app_->dock().icon().has_value(); }

QStringList WindowCommands::recentPaths() const {
    QStringList paths;
    if (app_) {
        for (const std::string& path : app_->recents().paths) {
            paths << PathText::of(path);
        }
    }
    return paths;
}

QStringList WindowCommands::recentTitles() const {
    QStringList titles;
    if (app_) {
        for (const std::string& path : app_->recents().paths) {
            titles << RecentProjectList::nameOf(path);
        }
    }
    return titles;
}

void WindowCommands::newSet() {
    if (ProjectModel* project = app_ ? app_->project() : nullptr) {
        project->setCommands().createSet();
    }
}

void WindowCommands::openFolder() { emit openPanelRequested(); }

QString WindowCommands::supportAddress() { return LinkOpener::supportAddress(); }

QUrl WindowCommands::openPanelFolder() const {
    // Beside the open project (its path's bytes kept); with no project open the chooser starts at
    // home, where a newcomer's folders are.
    if (ProjectModel* project = app_ ? app_->project() : nullptr) {
        return LocalFileUrl::of(ProjectStore::standardized(project->root()).parent_path());
    }
    return LocalFileUrl::of(UserFolders::home(currentEnvironment()));
}

void WindowCommands::openChosen(const QUrl& folder) {
    // The chooser's URL carries the folder's bytes, a name that is not UTF-8 included.
    if (auto path = LocalFileUrl::path(folder); app_ && path) {
        app_->open(*path);
    }
}

QString WindowCommands::openPanelPrompt() { return QString::fromUtf8(AppModel::openPanelPrompt); }

QString WindowCommands::openPanelMessage() { return QString::fromUtf8(AppModel::openPanelMessage); }

void WindowCommands::openPanelFailed() {
    if (app_) {
        app_->report(openPanelFailure);
    }
}

void WindowCommands::openRecent(const QString& path) {
    if (app_) {
        app_->open(PathText::path(path));
    }
}

void WindowCommands::clearRecents() {
    if (app_) {
        app_->clearRecents();
    }
}

void WindowCommands::revealStateFolder() {
    if (ProjectModel* project = app_ ? app_->project() : nullptr) {
        reveal(project->store().stateRoot());
    }
}

void WindowCommands::reloadProject() {
    if (ProjectModel* project = app_ ? app_->project() : nullptr) {
        project->reload();
    }
}

void WindowCommands::showLibrary() {
    if (ProjectModel* project = app_ ? app_->project() : nullptr) {
        project->show(Route::library());
    }
}

void WindowCommands::showFavorites() {
    if (ProjectModel* project = app_ ? app_->project() : nullptr) {
        project->show(Route::favorites());
    }
}

void WindowCommands::showArchived() {
    if (ProjectModel* project = app_ ? app_->project() : nullptr) {
        project->show(Route::archived());
    }
}

void WindowCommands::toggleSidebar() {
    if (ProjectModel* project = app_ ? app_->project() : nullptr) {
        project->toggleSidebar();
    }
}

void WindowCommands::toggleChatPane() {
    if (ProjectModel* project = app_ ? app_->project() : nullptr) {
        project->toggleChatPane();
    }
}

void WindowCommands::previewInDock() {
    if (ProjectModel* project = app_ ? app_->project() : nullptr) {
        project->buildFollower().previewInDock();
    }
}

void WindowCommands::stopDockPreview() {
    if (app_) {
        app_->dock().restore();
    }
}

void WindowCommands::openLink(const QString& which) {
    QUrl url;
    if (which == QLatin1String("site")) {
        url = Links::site();
    } else if (which == QLatin1String("requirements")) {
        url = Links::requirements();
    } else if (which == QLatin1String("privacy")) {
        url = Links::privacy();
    } else if (which == QLatin1String("terms")) {
        url = Links::terms();
    } else if (which == QLatin1String("report")) {
        url = Links::reportProblem(Links::thisRun(app_ ? app_->tools().version() : std::nullopt));
    }
    if (url.isValid() && openUrl) {
        openUrl(url);
    }
}

void WindowCommands::showWelcome() {
    if (app_) {
        app_->onboarding().present();
    }
}

void WindowCommands::checkRequirements() {
    if (QObject* requirements = app_ ? app_->requirements().object() : nullptr) {
        requirements->setProperty("shown", true);
    }
}

void WindowCommands::showSettings() {
    if (app_) {
        app_->showSettings(QStringLiteral("general"));
    }
}

std::optional<std::filesystem::path> WindowCommands::firstExistingFolder(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        // The URL's bytes as they are: a name that is not UTF-8 names its own folder.
        const std::optional<std::filesystem::path> path = LocalFileUrl::path(url);
        std::error_code error;
        if (path && std::filesystem::is_directory(*path, error)) {
            return path;
        }
    }
    return std::nullopt;
}

bool WindowCommands::openDropped(const QList<QUrl>& urls) {
    const std::optional<std::filesystem::path> folder = firstExistingFolder(urls);
    if (!folder || !app_) {
        return false;
    }
    app_->open(*folder);
    return true;
}

bool WindowCommands::ownIconDrag(const QStringList& formats) {
    return formats.contains(
        QString::fromLatin1(IconDragItems::mimeType.data(), static_cast<qsizetype>(IconDragItems::mimeType.size())));
}

bool WindowCommands::hearsDrop(const QList<QUrl>& urls, const QStringList& formats) {
    if (ownIconDrag(formats)) {
        return false;
    }
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

void WindowCommands::refuseDropped(const QList<QUrl>& urls, const QStringList& formats) {
    if (app_ && hearsDrop(urls, formats) && !firstExistingFolder(urls)) {
        app_->report(droppedFilesText);
    }
}

bool WindowCommands::bannerShown(const QString& kind, bool sheetShown, bool walkthroughShown, bool toolsBanner,
                                 bool launchBanner) {
    if (sheetShown || walkthroughShown) {
        return false;
    }
    if (kind == QLatin1String("launch")) {
        return true;
    }
    if (kind == QLatin1String("tools")) {
        return !launchBanner;
    }
    return !toolsBanner && !launchBanner;
}

} // namespace korvanta::app
