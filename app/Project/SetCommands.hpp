#pragma once

#include <string>

#include <QObject>

namespace korvanta::app {

class ProjectModel;

// The commands on a project's icon sets: make, rename, archive, restore and delete. Each checks
// what it can against the model's lists, writes through the store off the GUI thread, and applies
// the store's answer to the model at once; a failure becomes the window's notice and changes
// nothing. Owned by its project model; GUI thread only.
class SetCommands : public QObject {
    Q_OBJECT

public:
    explicit SetCommands(ProjectModel& model) : model_(model) {}

    // A new "Untitled set" (numbered after the untitled sets already there: "Untitled set 2"),
    // then its page.
    Q_INVOKABLE void createSet();
    Q_INVOKABLE void renameSet(const QString& id, const QString& title);
    Q_INVOKABLE void archiveSet(const QString& id);
    Q_INVOKABLE void restoreSet(const QString& id);

    void renameSet(const std::string& id, const std::string& title);
    void archiveSet(const std::string& id) { writeSetArchived(id, true); }
    void restoreSet(const std::string& id) { writeSetArchived(id, false); }
    // Deletes an archived set the user was asked about with `iconFolders` icons; says why in the
    // notice when it has changed since (restored, or rendered into) and deletes nothing then.
    void deleteArchivedSet(const std::string& id, long iconFolders);

private:
    void writeSetArchived(const std::string& id, bool archived);

    ProjectModel& model_;
};

} // namespace korvanta::app
