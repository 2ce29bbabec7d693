#pragma once

#include <string>
#include <string_view>

#include <QAbstractListModel>
#include <QStringList>

namespace korvanta::app {

// The other recent project folders the project switcher lists: each path with the name it shows
// (the folder's last path component) and its swatch colour (chosen from the name, like the open
// project's own). Also answers the switcher's height, which grows with the list up to nine rows.
class RecentProjectList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QStringList paths READ paths WRITE setPaths NOTIFY pathsChanged)
    Q_PROPERTY(int count READ count NOTIFY pathsChanged)
    Q_PROPERTY(double scrollHeight READ scrollHeight NOTIFY pathsChanged)
    Q_PROPERTY(double popoverWidth READ popoverWidth CONSTANT)

public:
    enum Role { PathRole = Qt::UserRole + 1, NameRole, SwatchRole };

    // The switcher's measures.
    static constexpr double width = 260;
    static constexpr double padding = 12;
    static constexpr double currentRowHeight = 36;
    static constexpr double rowStep = 40;
    static constexpr int visibleRows = 9;

    explicit RecentProjectList(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QStringList& paths() const { return paths_; }
    void setPaths(const QStringList& paths);
    int count() const { return static_cast<int>(paths_.size()); }
    double scrollHeight() const { return scrollHeight(count()); }
    double popoverWidth() const { return width; }

    // The list's scrolling area with `others` recent rows below the open project's row.
    static double scrollHeight(int others);
    // The last path component, a trailing separator ignored ("/a/b/" gives "b"; "/" gives "/").
    static std::string folderName(std::string_view path);
    Q_INVOKABLE static QString nameOf(const QString& path);

signals:
    void pathsChanged();

private:
    QStringList paths_;
};

} // namespace korvanta::app
