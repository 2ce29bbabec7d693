#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace korvanta::app {

class AppModel;

// The main window's commands: the File, View and Help menus (their titles and whether each can
// run, following the application model), opening dropped folders, and the banner order. The
// menus and every key that runs a command go through here. GUI thread only.
class WindowCommands : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* app READ appObject WRITE setAppObject NOTIFY appChanged)
    Q_PROPERTY(bool hasProject READ hasProject NOTIFY changed)
    Q_PROPERTY(QString sidebarTitle READ sidebarTitle NOTIFY changed)
    Q_PROPERTY(QString chatTitle READ chatTitle NOTIFY changed)
    Q_PROPERTY(bool dockShowing READ dockShowing NOTIFY changed)
    Q_PROPERTY(QStringList recentPaths READ recentPaths NOTIFY changed)
    Q_PROPERTY(QStringList recentTitles READ recentTitles NOTIFY changed)
    // The product's support address, as the walkthrough's support card shows it.
    Q_PROPERTY(QString supportAddress READ supportAddress CONSTANT)
    // The folder chooser's words: its accept button and the message it shows as its title.
    Q_PROPERTY(QString openPanelPrompt READ openPanelPrompt CONSTANT)
    Q_PROPERTY(QString openPanelMessage READ openPanelMessage CONSTANT)

public:
    explicit WindowCommands(QObject* parent = nullptr);

    AppModel* app() const;
    void setApp(AppModel* app);

    bool hasProject() const;
    // "Hide Sidebar" / "Show Sidebar"; "Hide Chat" / "Show Chat".
    QString sidebarTitle() const;
    QString chatTitle() const;
    bool dockShowing() const;
    QStringList recentPaths() const;
    // The last component of each recent path, in the same order.
    QStringList recentTitles() const;

    // File.
    Q_INVOKABLE void newSet();
    Q_INVOKABLE void openFolder();
    // Where the folder chooser starts (the parent of the open project's folder, else the home
    // folder), and the folder chosen in it.
    Q_INVOKABLE QUrl openPanelFolder() const;
    Q_INVOKABLE void openChosen(const QUrl& folder);
    // The folder chooser could not be shown (its Qt Quick module failed to load): says so where
    // messages go, so "Open…" never does nothing.
    Q_INVOKABLE void openPanelFailed();
    static QString openPanelPrompt();
    static QString openPanelMessage();
    static constexpr const char* openPanelFailure =
        "Couldn't show the folder chooser. Drop a folder on the window to open it.";
    Q_INVOKABLE void openRecent(const QString& path);
    Q_INVOKABLE void clearRecents();
    Q_INVOKABLE void revealStateFolder();
    Q_INVOKABLE void reloadProject();
    // View.
    Q_INVOKABLE void showLibrary();
    Q_INVOKABLE void showFavorites();
    Q_INVOKABLE void showArchived();
    Q_INVOKABLE void toggleSidebar();
    Q_INVOKABLE void toggleChatPane();
    Q_INVOKABLE void previewInDock();
    Q_INVOKABLE void stopDockPreview();
    // Help: "site", "requirements", "report", "privacy", "terms".
    Q_INVOKABLE void openLink(const QString& which);
    static QString supportAddress();
    Q_INVOKABLE void showWelcome();
    Q_INVOKABLE void checkRequirements();
    Q_INVOKABLE void showSettings();

    // The first dropped URL that is a local folder that exists, or nothing.
    static std::optional<std::filesystem::path> firstExistingFolder(const QList<QUrl>& urls);
    // Whether a drag carries a folder the window would open: it takes no other drag, so files and
    // icons reach the drop areas under the pointer.
    Q_INVOKABLE static bool takesDrop(const QList<QUrl>& urls) { return firstExistingFolder(urls).has_value(); }
    // Opens the first dropped folder; false (nothing changes) when there is none.
    Q_INVOKABLE bool openDropped(const QList<QUrl>& urls);
    // Files (no folder) from another application dropped where only a folder is taken: whether
    // the window hears them, so that it can say why it took nothing (`refuseDropped`) rather
    // than refuse in silence. The window's own icons (dragged off the grid) are never heard.
    Q_INVOKABLE static bool hearsDrop(const QList<QUrl>& urls, const QStringList& formats);
    // Icons dragged from a grid of this application: no folder to open, and their files are made
    // only for a target outside the window, so the window never asks for them.
    Q_INVOKABLE static bool ownIconDrag(const QStringList& formats);
    Q_INVOKABLE void refuseDropped(const QList<QUrl>& urls, const QStringList& formats);
    static constexpr const char* droppedFilesText =
        "Only a folder opens when dropped here. To give an image to the agent, drop it on the chat's message field.";

    // Whether a window banner shows: every banner gives way to the requirements sheet and the
    // walkthrough; of the others, the launch notice shows first, then the tools banner, then the
    // .gitignore offer. `kind` is "launch", "tools" or "gitIgnore"; `toolsBanner` and
    // `launchBanner` say whether those have something to show.
    Q_INVOKABLE static bool bannerShown(const QString& kind, bool sheetShown, bool walkthroughShown,
                                        bool toolsBanner, bool launchBanner);

    // How links open and how a folder is shown in the file manager; the desktop's own unless a
    // test says otherwise.
    std::function<bool(const QUrl&)> openUrl;
    std::function<void(const std::filesystem::path&)> reveal;

signals:
    void appChanged();
    void changed();
    // The folder chooser should open.
    void openPanelRequested();

private:
    QObject* appObject() const;
    void setAppObject(QObject* app);
    void followProject();

    QPointer<AppModel> app_;
    QPointer<QObject> followed_;
};

} // namespace korvanta::app
