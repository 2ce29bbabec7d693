#pragma once

#include <string>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QString>

#include "app/Base/IdListModel.hpp"
#include "app/Project/ProjectModel.hpp"

namespace korvanta::app {

// One live set as the sidebar lists it.
struct SidebarRow {
    std::string id;
    std::string title;
    int count = 0;
    bool busy = false;
    bool selected = false;
    bool operator==(const SidebarRow&) const = default;
};

// What the sidebar shows of a project window's model: the live sets in the model's order, each
// with its swatch, live-icon count, working mark and highlight, the three library pages' counts
// and which page is shown; and the sidebar's commands, each one call on the model. Follows the
// model's signals; keeps nothing of its own. Sets added, removed or reordered arrive as the rows
// inserted, removed or moved, and a set whose title, count, mark or highlight changed as its row's
// roles changed; never a reset. GUI thread only.
class SidebarModel : public IdListModel<SidebarRow> {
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

    using Row = SidebarRow;

    explicit SidebarModel(QObject* parent = nullptr) : IdListModel(parent) {}

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    ProjectModel* project() const { return project_; }
    void setProject(ProjectModel* project);
    const std::vector<Row>& rows() const { return items(); }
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
    // Whether the sidebar lists the set of that id (a set's menu closes when it is gone).
    Q_INVOKABLE bool lists(const QString& id) const;
    // The set's folder in the project's state folder; empty for an id that is not a set id.
    Q_INVOKABLE QString setFolder(const QString& id) const;
    // Shows the set's folder in the file manager; reports nothing.
    Q_INVOKABLE void reveal(const QString& id) const;

signals:
    void projectChanged();
    void countsChanged();
    void pageChanged();
    void rowsChanged();

protected:
    QList<int> changedRoles(const Row& shown, const Row& next) const override;
    void countMoved() override { emit rowsChanged(); }

private:
    QObject* projectObject() const;
    void setProject(QObject* project);
    void refresh();
    std::vector<Row> derive() const;

    QPointer<ProjectModel> project_;
    int libraryCount_ = 0;
    int favoritesCount_ = 0;
    int archivedCount_ = 0;
    QString page_;
};

} // namespace korvanta::app
