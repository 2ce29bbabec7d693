#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QString>
#include <QUrl>

namespace korvanta::app {

// The folder chooser's model: the folder shown, the folders inside it (hidden ones left out,
// in the user's language's order), the row the user chose, and the folder "Open" takes: the
// chosen row's, else the folder shown. Entering a folder chooses nothing in it, so "Open"
// right after entering opens the folder entered, and an empty folder can be opened.
// GUI thread only.
class FolderBrowser : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QUrl folder READ folder NOTIFY folderChanged)
    // The folder shown, as a path for the path line.
    Q_PROPERTY(QString path READ path NOTIFY folderChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY folderChanged)
    // Why the folder shows no rows when it could not be read, else empty.
    Q_PROPERTY(QString problem READ problem NOTIFY folderChanged)
    // The row the user chose (a click, an arrow key), or -1.
    Q_PROPERTY(int chosenRow READ chosenRow NOTIFY chosenChanged)
    // What "Open" opens, and its name for the button's tooltip.
    Q_PROPERTY(QUrl target READ target NOTIFY chosenChanged)
    Q_PROPERTY(QString targetName READ targetName NOTIFY chosenChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, PathRole };

    explicit FolderBrowser(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QUrl folder() const;
    QString path() const;
    bool canGoUp() const;
    QString problem() const { return problem_; }
    int chosenRow() const { return chosen_; }
    QUrl target() const;
    QString targetName() const;

    // Shows `folder` (a local folder), or the nearest folder above it that exists, else home.
    Q_INVOKABLE void show(const QUrl& folder);
    void showPath(const std::filesystem::path& folder);
    // Chooses a row; -1 chooses none, so "Open" takes the folder shown.
    Q_INVOKABLE void choose(int row);
    // Moves the choice by `step` rows (the arrow keys), from none to the first or last row.
    Q_INVOKABLE void moveChoice(int step);
    // Shows a row's folder, or the folder above the one shown.
    Q_INVOKABLE void enter(int row);
    Q_INVOKABLE void up();
    // Reads the folder shown again (a folder made or removed meanwhile).
    Q_INVOKABLE void reload();

    // The folders inside `folder`, in the order the chooser lists them; `problem` gets why
    // it could not be read.
    static std::vector<std::string> subfolders(const std::filesystem::path& folder, std::string& problem);

signals:
    void folderChanged();
    void chosenChanged();

private:
    void setChosen(int row);

    std::filesystem::path folder_;
    std::vector<std::string> names_;
    QString problem_;
    int chosen_ = -1;
};

} // namespace korvanta::app
