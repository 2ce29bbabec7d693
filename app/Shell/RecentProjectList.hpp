#pragma once

#include <string>
#include <string_view>

#include <QStringList>

#include "app/Base/IdListModel.hpp"

namespace korvanta::app {

// One recent folder of the switcher, by its path's bytes.
struct RecentProject {
    std::string id;
    bool operator==(const RecentProject&) const = default;
};

// The other recent project folders the project switcher lists, given as paths in their PathText
// form: each path (in that form again, for opening it), the path and name it shows (the folder's
// last path component; bytes that are not UTF-8 read as U+FFFD) and its swatch colour (chosen from
// the name's bytes, like the open project's own). Also answers the switcher's height, which
// grows with the list up to nine rows. A new list of paths is told as the rows inserted, removed
// and moved; never a reset.
class RecentProjectList : public IdListModel<RecentProject> {
    Q_OBJECT
    Q_PROPERTY(QStringList paths READ paths WRITE setPaths NOTIFY pathsChanged)
    Q_PROPERTY(int count READ count NOTIFY pathsChanged)
    Q_PROPERTY(double scrollHeight READ scrollHeight NOTIFY pathsChanged)
    Q_PROPERTY(double popoverWidth READ popoverWidth CONSTANT)

public:
    enum Role { PathRole = Qt::UserRole + 1, ShownPathRole, NameRole, SwatchRole };

    // The switcher's measures.
    static constexpr double width = 260;
    static constexpr double padding = 12;
    static constexpr double currentRowHeight = 36;
    static constexpr double rowStep = 40;
    static constexpr int visibleRows = 9;

    explicit RecentProjectList(QObject* parent = nullptr) : IdListModel(parent) {}

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QStringList& paths() const { return paths_; }
    void setPaths(const QStringList& paths);
    double scrollHeight() const { return scrollHeight(count()); }
    double popoverWidth() const { return width; }

    // The list's scrolling area with `others` recent rows below the open project's row.
    static double scrollHeight(int others);
    // The last path component, a trailing separator ignored ("/a/b/" gives "b"; "/" gives "/").
    static std::string folderName(std::string_view path);
    // The same, to show.
    static QString nameOf(std::string_view path);

signals:
    void pathsChanged();

protected:
    // A row is its path: nothing of it changes in place.
    QList<int> changedRoles(const RecentProject&, const RecentProject&) const override { return {}; }
    void countMoved() override {}

private:
    QStringList paths_;
};

} // namespace korvanta::app
