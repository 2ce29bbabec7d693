#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "app/App/FolderListing.hpp"
#include "app/App/FolderPlaces.hpp"

namespace korvanta::app {

// The folder chooser's model: the folder shown, the folders inside it (hidden ones when asked,
// in the user's language's order, names kept as the file system's bytes), the row the user
// chose, the places beside them, and the folder "Open" takes: the chosen row's, else the folder
// shown. Entering a folder chooses nothing in it, so "Open" right after entering opens the
// folder entered, and an empty folder can be opened.
//
// Folders are read off the GUI thread (FolderListing): a request shows its folder when its
// listing arrives, and a listing asked for before the latest request is dropped (each request
// has a generation; an outdated read stops early). `loading` is true meanwhile, and an "Open" or
// Return given meanwhile waits for the listing, so that it acts on the folder the user went to,
// never on the one shown before. A listing of the folder already shown is told as the rows
// removed and inserted; another folder's replaces the rows. GUI thread only.
class FolderBrowser : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QUrl folder READ folder NOTIFY folderChanged)
    // The folder shown, as a path for the path field.
    Q_PROPERTY(QString path READ path NOTIFY folderChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY folderChanged)
    // Why the folder shows no rows when it could not be read, else empty.
    Q_PROPERTY(QString problem READ problem NOTIFY folderChanged)
    // What the user should know about what they last asked for (a typed path that names no
    // folder, a folder that is gone, a New Folder that could not be made), else empty.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // While an "Open" or Return waits for the listing on its way: the name of the folder it will
    // act on (the folder being read), else empty.
    Q_PROPERTY(QString waitingFor READ waitingFor NOTIFY pendingChanged)
    Q_PROPERTY(bool showHidden READ showHidden WRITE setShowHidden NOTIFY showHiddenChanged)
    // The row the user chose (a click, an arrow key), or -1.
    Q_PROPERTY(int chosenRow READ chosenRow NOTIFY chosenChanged)
    // What "Open" opens (a file URL that keeps the name's bytes), and its name for the button.
    Q_PROPERTY(QUrl target READ target NOTIFY chosenChanged)
    Q_PROPERTY(QString targetName READ targetName NOTIFY chosenChanged)
    Q_PROPERTY(QObject* places READ places CONSTANT)
    // The recent project folders, newest first, for the places (paths in their PathText form).
    Q_PROPERTY(QStringList recentFolders READ recentFolders WRITE setRecentFolders NOTIFY recentFoldersChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, PathRole, HiddenRole };

    explicit FolderBrowser(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QUrl folder() const;
    const std::filesystem::path& folderPath() const { return folder_; }
    QString path() const;
    bool canGoUp() const;
    QString problem() const { return problem_; }
    QString notice() const { return notice_; }
    bool loading() const { return loading_; }
    QString waitingFor() const;
    bool showHidden() const { return showHidden_; }
    void setShowHidden(bool shown);
    int chosenRow() const { return chosen_; }
    QUrl target() const;
    QString targetName() const;
    QObject* places() { return &places_; }
    QStringList recentFolders() const { return recents_; }
    void setRecentFolders(const QStringList& folders);

    // Shows `folder` (a local folder), or the nearest folder above it that exists, else home.
    Q_INVOKABLE void show(const QUrl& folder);
    void showPath(const std::filesystem::path& folder);
    // Chooses a row; -1 chooses none, so "Open" takes the folder shown.
    Q_INVOKABLE void choose(int row);
    // Moves the choice by `step` rows (the arrow keys), from none to the first or last row.
    Q_INVOKABLE void moveChoice(int step);
    // Shows a row's folder, the folder above the one shown, or a place's folder.
    Q_INVOKABLE void enter(int row);
    Q_INVOKABLE void up();
    Q_INVOKABLE void openPlace(int row);
    // "Open": `openRequested` with `target`, at once, or once the listing on its way is shown.
    Q_INVOKABLE void open();
    // Return on the list: goes into the chosen row, else opens as "Open" does; once the listing
    // on its way is shown.
    Q_INVOKABLE void activate();
    // Forgets an "Open" or Return that waits for a listing (the chooser closed).
    Q_INVOKABLE void cancelPending();
    // The path field's text: true when it names the folder shown (nothing to go to); else the
    // folder it names is shown once read, or the notice says why it cannot be.
    Q_INVOKABLE bool goTo(const QString& text);
    // Makes a folder of that name in the folder shown and chooses it (a name starting with "."
    // shows the hidden folders); the notice says why it could not be made.
    Q_INVOKABLE void makeFolder(const QString& name);
    Q_INVOKABLE void clearNotice();

    // The folder a path field's text names: "~" for the home folder, a relative path against the
    // folder shown, a file URL (its bytes as they are); line breaks and tabs around it left out.
    // Nothing for an empty text or a URL that is not a local file's.
    static std::optional<std::filesystem::path> typedPath(const QString& text, const std::filesystem::path& shown,
                                                          const std::filesystem::path& home);

signals:
    void folderChanged();
    void chosenChanged();
    void noticeChanged();
    void loadingChanged();
    void pendingChanged();
    void showHiddenChanged();
    void recentFoldersChanged();
    // A listing arrived and is shown.
    void listed();
    // The folder a typed path names is shown.
    void typedPathReached();
    // A New Folder was made; it is the chosen row.
    void folderMade();
    // "Open" (or Return with no row chosen) took this folder.
    void openRequested(const QUrl& folder);

private:
    struct Answer {
        std::uint64_t generation = 0;
        FolderListing::Goal goal = FolderListing::Goal::nearest;
        FolderListing::Result result;
    };

    // What waits for the listing on its way.
    enum class Pending { none, open, activate };

    void request(const std::filesystem::path& wanted, FolderListing::Goal goal,
                 std::optional<std::string> make = std::nullopt);
    void receive(Answer answer);
    void replaceRows(std::vector<FolderListing::Entry> entries);
    void setChosen(int row);
    void setNotice(const QString& notice);
    void setLoading(bool loading);
    void setPending(Pending pending);
    int rowNamed(const std::string& name) const;

    std::filesystem::path home_;
    std::filesystem::path folder_;
    // The folder the newest request asked for.
    std::filesystem::path wanted_;
    std::vector<FolderListing::Entry> rows_;
    QString problem_;
    QString notice_;
    bool loading_ = false;
    bool showHidden_ = false;
    Pending pending_ = Pending::none;
    int chosen_ = -1;
    QStringList recents_;
    FolderPlaces places_;
    // The newest request's generation; its reads stop early once it is no longer the newest.
    std::uint64_t generation_ = 0;
    std::shared_ptr<std::atomic<std::uint64_t>> latest_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

} // namespace korvanta::app
