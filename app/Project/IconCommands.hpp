#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QStringList>

#include "app/Base/FileReveal.hpp"
#include "app/Project/Route.hpp"
#include "core/Build/BuildEntry.hpp"
#include "core/Store/IconSnapshot.hpp"

namespace korvanta::app {

class ProjectModel;

// The commands on a project's icons, alone or as the grid's checked icons: archive, restore, add
// to or remove from the favourites, duplicate, delete, and remove a build. The model shows the
// store's answer at once (icons leave the page before the watcher's next read), and failures
// become one notice; when a whole batch fails the checked icons come back. Also the grid's
// checking mode. Owned by its project model; GUI thread only.
class IconCommands : public QObject {
    Q_OBJECT
    // The ids ("set/slug") of the icons waiting for the confirmation; writing keeps the ids of
    // icons the model holds (the view writes an empty list when the question goes away).
    Q_PROPERTY(QStringList pendingDelete READ pendingDeleteIDs WRITE setPendingDeleteIDs NOTIFY pendingDeleteChanged)

public:
    using Checks = std::optional<std::set<std::string>>;

    explicit IconCommands(ProjectModel& model) : model_(model) {}

    void setArchived(const std::vector<IconSnapshot>& icons, bool archived, const Checks& checks);
    void setFavorite(const std::vector<IconSnapshot>& icons, bool favorite, const Checks& checks);
    void duplicate(const std::vector<IconSnapshot>& icons, const Checks& checks);
    // Deletes the archived ones among the icons for good.
    void remove(const std::vector<IconSnapshot>& icons);
    // Restores one archived icon unless its whole set is archived.
    void restore(const IconSnapshot& icon);
    // Moves one build of the icon on screen to the Trash unless it runs.
    void removeBuild(const BuildEntry& entry);

    // Shows the icon's image selected in the file manager, or its folder when the image is
    // missing. Nothing to report: a file manager that does not answer gets the folder opened.
    void reveal(const IconSnapshot& icon);
    // Puts the path of the icon's image on the clipboard as plain text, whether or not the image
    // exists. Needs the GUI application (does nothing without one).
    void copyPath(const IconSnapshot& icon);
    // The same for an icon the model holds, by id; nothing for another id.
    Q_INVOKABLE void reveal(const QString& id);
    Q_INVOKABLE void copyPath(const QString& id);
    // How reveal reaches the file manager (the session bus unless a test says otherwise).
    FileReveal::Options revealOptions;

    // Icons waiting for the archive page's confirmation of deletion; the model never clears it.
    const std::vector<IconSnapshot>& pendingDelete() const { return pendingDelete_; }
    void setPendingDelete(std::vector<IconSnapshot> icons);

    // The grid's checking mode.
    void toggleChecked(const std::string& key);
    void checkAll();
    std::vector<IconSnapshot> checkedIcons();
    bool checkedAddsFavorites();
    void favoriteChecked();
    std::size_t restorableCheckedCount() const;
    void restoreChecked();

    // The local edits: each touches only the sets it changes and rebuilds their lists.
    void removeLocal(const std::set<std::string>& ids);
    void insertLocal(const std::vector<IconSnapshot>& icons);
    void replaceLocal(const std::vector<IconSnapshot>& icons);

signals:
    void pendingDeleteChanged();

private:
    using Failures = std::vector<std::pair<IconSnapshot, std::string>>;
    template <typename T, typename Call, typename Apply>
    void runBatch(std::vector<IconSnapshot> icons, const Checks& checks, std::string verb, Call call, Apply apply);
    // Shows archived or favourite changes the store made, then moves the selection off icons that left.
    void applyChanged(const std::vector<std::pair<IconSnapshot, IconSnapshot>>& done,
                      const std::optional<std::string>& neighbour);
    void report(const std::string& verb, const Failures& failures);
    void putBack(const Checks& checks, const Route& route);
    void neighbourRule(const std::optional<std::string>& neighbour, const std::set<std::string>& succeeded);
    std::vector<IconSnapshot> shownList();
    std::optional<IconSnapshot> byID(const QString& id) const;
    QStringList pendingDeleteIDs() const;
    void setPendingDeleteIDs(const QStringList& ids);

    ProjectModel& model_;
    std::vector<IconSnapshot> pendingDelete_;
};

} // namespace korvanta::app
