#pragma once

#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>
#include <QString>

#include "app/Project/ProjectModel.hpp"

namespace korvanta::app {

// What the sidebar shows of a project window's model: the live sets in the model's order, each
// with its swatch, live-icon count, working mark and highlight, the three library pages' counts
// and which page is shown; and the sidebar's commands, each one call on the model. Follows the
// model's signals; keeps nothing of its own. GUI thread only.
class SidebarModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QObject* project READ projectObject WRITE setProject NOTIFY projectChanged)
    Q_PROPERTY(int libraryCount READ libraryCount NOTIFY countsChanged)
    Q_PROPERTY(int favoritesCount READ favoritesCount NOTIFY countsChanged)
    Q_PROPERTY(int archivedCount READ archivedCount NOTIFY countsChanged)
    // "library", "favorites", "archived" or "" (a set's page or an icon).
    Q_PROPERTY(QString page READ page NOTIFY pageChanged)
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)

public:
    enum Role { SetIDRole = Qt::UserRole + 1, TitleRole, SwatchRole, CountRole, BusyRole, SelectedRole };

    struct Row {
        std::string id;
        std::string title;
        int count = 0;
        bool busy = false;
        bool selected = false;
        bool operator==(const Row&) const = default;
    };

    explicit SidebarModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    ProjectModel* project() const { return project_; }
    void setProject(ProjectModel* project);
    const std::vector<Row>& rows() const { return rows_; }
    int count() const { return static_cast<int>(rows_.size()); }
    int libraryCount() const { return libraryCount_; }
    int favoritesCount() const { return favoritesCount_; }
    int archivedCount() const { return archivedCount_; }
    QString page() const { return page_; }

    // The sidebar's commands.
    Q_INVOKABLE void show(const QString& page);
    Q_INVOKABLE void showSet(const QString& id);
    Q_INVOKABLE void createSet();
    Q_INVOKABLE void archiveSet(const QString& id);
    // The typed title goes as it is; the model trims it and ignores a blank or unchanged one.
    Q_INVOKABLE void renameSet(const QString& id, const QString& title);
    // The rename button's rule, the set title's: something is left after trimming white space
    // and newlines, and it is one line without control characters.
    Q_INVOKABLE static bool canRename(const QString& title);
    // What the rename dialog says under the field: why a typed title that is not blank cannot be
    // a set's title; empty otherwise (a blank title only disables the button).
    Q_INVOKABLE static QString renameProblem(const QString& title);
    // The rename dialog's title: "Rename", a space, and the title in straight double quotes.
    Q_INVOKABLE static QString renameHeading(const QString& title);
    Q_INVOKABLE QString title(const QString& id) const;
    // The set's folder in the project's state folder; empty for an id that is not a set id.
    Q_INVOKABLE QString setFolder(const QString& id) const;
    // Shows the set's folder in the file manager; reports nothing.
    Q_INVOKABLE void reveal(const QString& id) const;

signals:
    void projectChanged();
    void countsChanged();
    void pageChanged();
    void rowsChanged();

private:
    QObject* projectObject() const;
    void setProject(QObject* project);
    void refresh();
    std::vector<Row> derive() const;

    QPointer<ProjectModel> project_;
    std::vector<Row> rows_;
    int libraryCount_ = 0;
    int favoritesCount_ = 0;
    int archivedCount_ = 0;
    QString page_;
};

} // namespace korvanta::app
