/*
 * Turns a list of paths into rows for the project switcher and computes the switcher's height.
 * `setPaths` is the one way in: it builds the rows and hands them to the base's `apply`, and
 * `data` then derives each shown value from the row's stored path.
 */
#include "app/Shell/RecentProjectList.hpp"

#include <algorithm>

#include "app/Base/PathText.hpp"
#include "app/Project/Swatches.hpp"

namespace korvanta::app {

QVariant RecentProjectList::data(const QModelIndex& index, int role) const {
    const RecentProject* row = at(index);
    if (row == nullptr) {
        return {};
    }
    switch (role) {
    case PathRole:
        return PathText::of(row->id);
    case ShownPathRole:
        return QString::fromStdString(row->id);
    case NameRole:
        return nameOf(row->id);
    case SwatchRole:
        return Swatches::color(folderName(row->id));
    default:
        return {};
    }
}

QHash<int, QByteArray> RecentProjectList::roleNames() const {
    return {{PathRole, "path"}, {ShownPathRole, "shownPath"}, {NameRole, "name"}, {SwatchRole, "swatch"}};
}

void RecentProjectList::setPaths(const QStringList& paths) {
    if (paths == paths_) {
        return;
    }
    paths_ = paths;
    std::vector<RecentProject> rows;
    for (const QString& path : paths) {
        rows.push_back(RecentProject{PathText::path(path).native()});
    }
    // The rows go in before the signal, so a handler of `pathsChanged` reads the new `count` and
    // `scrollHeight`.
    apply(rows);
    emit pathsChanged();
}

// Three other rows give 36 + 40 * 3 = 156; twelve are held at nine, giving 396.
double RecentProjectList::scrollHeight(int others) {
    return currentRowHeight + rowStep * std::clamp(others, 0, visibleRows);
}

std::string RecentProjectList::folderName(std::string_view path) {
    // Stopping at one character keeps "/" whole and leaves an empty path alone.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (path == "/") {
        return "/";
    }
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

QString RecentProjectList::nameOf(std::string_view path) { return QString::fromStdString(folderName(path)); }

} // namespace korvanta::app
