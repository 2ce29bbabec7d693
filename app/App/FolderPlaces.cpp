/*
 * Builds the rows of the folder chooser's places from three remembered inputs: the home folder,
 * the recent folders and the folder shown. Each setter stores its part, works out the whole list
 * again through the static places() and hands it to apply(), so the setters may be called in
 * either order. Paths are compared only after FolderListing::normal, and the normalized path is
 * the row's id, which pathAt turns back into a path.
 */
#include "app/App/FolderPlaces.hpp"

#include <algorithm>
#include <map>

#include "app/App/FolderListing.hpp"

namespace korvanta::app {

namespace fs = std::filesystem;

namespace {

// The root "/" has no file name of its own, so it is shown as the whole path.
std::string nameOf(const fs::path& folder) {
    return folder.has_relative_path() ? FolderListing::shown(folder.filename()) : FolderListing::shown(folder);
}

// The path with the home folder as "~".
std::string shortened(const fs::path& path, const fs::path& home) {
    const std::string& text = path.native();
    const std::string& prefix = home.native();
    // The "/" after the prefix must be there: with home "/home/u", "/home/u/work" becomes "~/work"
    // while "/home/user2" stays whole. This needs a home path without a trailing "/", as places()
    // passes it.
    if (!prefix.empty() && prefix != "/" && text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0 &&
        text[prefix.size()] == '/') {
        return FolderListing::shown("~" + text.substr(prefix.size()));
    }
    return FolderListing::shown(path);
}

} // namespace

std::vector<FolderPlace> FolderPlaces::places(const fs::path& home, const std::vector<std::string>& recents,
                                              const fs::path& shown) {
    std::vector<FolderPlace> rows;
    const fs::path homeFolder = FolderListing::normal(home);
    const fs::path shownFolder = FolderListing::normal(shown);
    if (!homeFolder.empty()) {
        rows.push_back({homeFolder.native(), "Home", "~", true, homeFolder == shownFolder});
    }
    for (const std::string& recent : recents) {
        const fs::path folder = FolderListing::normal(fs::path(recent));
        // The first of two equal folders wins, and home is already in the rows, so ids stay
        // unique. Relative paths are dropped.
        if (!folder.is_absolute() ||
            std::any_of(rows.begin(), rows.end(), [&](const FolderPlace& row) { return row.id == folder.native(); })) {
            continue;
        }
        rows.push_back({folder.native(), nameOf(folder), shortened(folder, homeFolder), false, folder == shownFolder});
    }
    // Recent folders of one name say which folder they are in.
    std::map<std::string, int> uses;
    // Counting is finished before any name changes; in a single pass the first of two equal names
    // would stay bare. "/a/icons" and "/b/icons" end as "icons (a)" and "icons (b)".
    for (const FolderPlace& row : rows) {
        if (!row.home) {
            ++uses[row.name];
        }
    }
    for (FolderPlace& row : rows) {
        if (!row.home && uses[row.name] > 1) {
            const fs::path above = fs::path(row.id).parent_path();
            row.name += " (" + nameOf(above) + ")";
        }
    }
    return rows;
}

void FolderPlaces::set(const fs::path& home, const std::vector<std::string>& recents) {
    home_ = home;
    recents_ = recents;
    apply(places(home_, recents_, shown_));
}

void FolderPlaces::setShown(const fs::path& shown) {
    shown_ = shown;
    apply(places(home_, recents_, shown_));
}

std::optional<fs::path> FolderPlaces::pathAt(int row) const {
    if (row < 0 || row >= count()) {
        return std::nullopt;
    }
    return fs::path(items()[static_cast<std::size_t>(row)].id);
}

QVariant FolderPlaces::data(const QModelIndex& index, int role) const {
    const FolderPlace* row = at(index);
    if (row == nullptr) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return QString::fromStdString(row->name);
    case PathRole:
        return QString::fromStdString(row->shown);
    case HomeRole:
        return row->home;
    case CurrentRole:
        return row->current;
    default:
        return {};
    }
}

QHash<int, QByteArray> FolderPlaces::roleNames() const {
    return {{NameRole, "name"}, {PathRole, "path"}, {HomeRole, "home"}, {CurrentRole, "current"}};
}

// When only the folder shown moves, names and paths stay equal, so a row that gains or loses the
// mark yields CurrentRole alone.
QList<int> FolderPlaces::changedRoles(const FolderPlace& shown, const FolderPlace& next) const {
    QList<int> roles;
    if (shown.name != next.name) {
        roles << NameRole;
    }
    if (shown.shown != next.shown) {
        roles << PathRole;
    }
    if (shown.current != next.current) {
        roles << CurrentRole;
    }
    return roles;
}

} // namespace korvanta::app
