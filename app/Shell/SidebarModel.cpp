/*
 * Recomputes the sidebar's whole state from the project whenever one of the followed signals
 * arrives, and announces what differs. `setProject` wires those signals to `refresh`, which takes
 * the rows from `derive` and compares the counts and page with the stored ones. Commands go the
 * other way, to the project or its set commands, and do nothing without a project. They change no
 * row here: their effect shows once the project signals it.
 */
#include "app/Shell/SidebarModel.hpp"

#include <algorithm>

#include "app/Base/LinkNotice.hpp"
#include "app/Project/ProjectModel.hpp"
#include "app/Project/SetCommands.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Store/SetTitle.hpp"

namespace korvanta::app {

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    const Row* shown = at(index);
    if (shown == nullptr) {
        return {};
    }
    const Row& row = *shown;
    switch (role) {
    case SetIDRole:
        return QString::fromStdString(row.id);
    case TitleRole:
        return QString::fromStdString(row.title);
    case SwatchRole:
        return ProjectModel::setColor(row.id);
    case CountRole:
        return row.count;
    case BusyRole:
        return row.busy;
    case SelectedRole:
        return row.selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> SidebarModel::roleNames() const {
    return {{SetIDRole, "setID"}, {TitleRole, "title"},       {SwatchRole, "swatch"},
            {CountRole, "count"}, {BusyRole, "busy"},         {SelectedRole, "selected"}};
}

// The swatch is not compared because `data` derives it from the id alone. A new field of the row
// that QML shows needs a test here, or its change would not be reported as a changed role.
QList<int> SidebarModel::changedRoles(const Row& shown, const Row& next) const {
    QList<int> roles;
    if (shown.title != next.title) {
        roles << TitleRole;
    }
    if (shown.count != next.count) {
        roles << CountRole;
    }
    if (shown.busy != next.busy) {
        roles << BusyRole;
    }
    if (shown.selected != next.selected) {
        roles << SelectedRole;
    }
    return roles;
}

QObject* SidebarModel::projectObject() const { return project_.data(); }

void SidebarModel::setProject(QObject* project) { setProject(qobject_cast<ProjectModel*>(project)); }

void SidebarModel::setProject(ProjectModel* project) {
    if (project == project_) {
        return;
    }
    if (project_) {
        // Cuts every connection from the old project to this model, `destroyed` included, so that
        // a project no longer shown cannot trigger a refresh.
        disconnect(project_, nullptr, this, nullptr);
    }
    project_ = project;
    if (project_) {
        // The braced list deduces a single type, so a signal added here must have the same
        // signature as the others.
        for (auto signal : {&ProjectModel::setsChanged, &ProjectModel::listsChanged, &ProjectModel::iconsChanged,
                            &ProjectModel::jobsChanged, &ProjectModel::busyChanged, &ProjectModel::routeChanged,
                            &ProjectModel::loadedChanged}) {
            connect(project_, signal, this, &SidebarModel::refresh);
        }
        // Qt clears a QPointer before `destroyed` is emitted, so this refresh finds no project and
        // empties the rows, counts and page.
        connect(project_, &QObject::destroyed, this, &SidebarModel::refresh);
    }
    emit projectChanged();
    refresh();
}

std::vector<SidebarModel::Row> SidebarModel::derive() const {
    std::vector<Row> out;
    if (!project_) {
        return out;
    }
    const Route& route = project_->route();
    // An icon's page highlights the set the icon belongs to, so opening an icon keeps its set
    // selected.
    const bool onSet = route.kind == Route::Kind::set || route.kind == Route::Kind::icon;
    for (const IconSet& set : project_->sets()) {
        Row row;
        row.id = set.id;
        row.title = set.title;
        // A set with no entry among the live icons keeps the row's default count of 0.
        if (auto found = project_->liveBySet().find(set.id); found != project_->liveBySet().end()) {
            row.count = static_cast<int>(found->second.size());
        }
        // Either source is enough for the mark: the set is listed as busy, or it has an entry
        // among the jobs.
        row.busy = project_->busySets().contains(set.id) || project_->jobsBySet().contains(set.id);
        row.selected = onSet && route.set == set.id;
        out.push_back(std::move(row));
    }
    return out;
}

void SidebarModel::refresh() {
    apply(derive());

    int library = project_ ? static_cast<int>(project_->library().size()) : 0;
    int favorites = project_ ? static_cast<int>(project_->favorites().size()) : 0;
    int archived = project_ ? static_cast<int>(project_->archived().size()) : 0;
    // One signal serves all three counts, so they are all stored before it is emitted; a handler
    // never reads a mix of old and new values.
    if (library != libraryCount_ || favorites != favoritesCount_ || archived != archivedCount_) {
        libraryCount_ = library;
        favoritesCount_ = favorites;
        archivedCount_ = archived;
        emit countsChanged();
    }

    // Stays empty without a project and on a set's or an icon's page, where a row carries the
    // highlight instead.
    QString page;
    if (project_) {
        switch (project_->route().kind) {
        case Route::Kind::library:
            page = QStringLiteral("library");
            break;
        case Route::Kind::favorites:
            page = QStringLiteral("favorites");
            break;
        case Route::Kind::archived:
            page = QStringLiteral("archived");
            break;
        case Route::Kind::set:
        case Route::Kind::icon:
            break;
        }
    }
    if (page != page_) {
        page_ = page;
        emit pageChanged();
    }
}

// The names match those `refresh` puts in `page`; any other name is ignored.
void SidebarModel::show(const QString& page) {
    if (!project_) {
        return;
    }
    if (page == QLatin1String("library")) {
        project_->show(Route::library());
    } else if (page == QLatin1String("favorites")) {
        project_->show(Route::favorites());
    } else if (page == QLatin1String("archived")) {
        project_->show(Route::archived());
    }
}

void SidebarModel::showSet(const QString& id) {
    if (project_) {
        project_->show(Route::ofSet(id.toStdString()));
    }
}

void SidebarModel::createSet() {
    if (project_) {
        project_->setCommands().createSet();
    }
}

void SidebarModel::archiveSet(const QString& id) {
    if (project_) {
        project_->setCommands().archiveSet(id.toStdString());
    }
}

void SidebarModel::renameSet(const QString& id, const QString& title) {
    if (project_) {
        project_->setCommands().renameSet(id.toStdString(), title.toStdString());
    }
}

// `problem` gives nothing for a usable title, so the negation reads as "no problem found".
bool SidebarModel::canRename(const QString& title) { return !SetTitle::problem(title.toStdString()); }

QString SidebarModel::renameProblem(const QString& title) {
    const std::optional<std::string> problem = SetTitle::problem(title.toStdString());
    // Blank is told apart by comparing the message itself, so this relies on `problem` returning
    // exactly `blankMessage` for a blank title.
    if (!problem || *problem == SetTitle::blankMessage) {
        return {};
    }
    return QString::fromStdString(*problem);
}

// The title is inserted unchanged: Arrows gives Rename "Arrows", and quotes inside it are not
// escaped.
QString SidebarModel::renameHeading(const QString& title) {
    return QStringLiteral("Rename \"") + title + QStringLiteral("\"");
}

// Asks the project rather than the rows, and gives an empty string when the project has no set of
// that id.
QString SidebarModel::title(const QString& id) const {
    if (!project_) {
        return {};
    }
    auto set = project_->set(id.toStdString());
    return set ? QString::fromStdString(set->title) : QString();
}

// Looks at the rows as last applied, not at the project, so the answer agrees with what the list
// is showing.
bool SidebarModel::lists(const QString& id) const {
    const std::string key = id.toStdString();
    return std::any_of(rows().begin(), rows().end(), [&](const Row& row) { return row.id == key; });
}

QString SidebarModel::setFolder(const QString& id) const {
    if (!project_) {
        return {};
    }
    std::string raw = id.toStdString();
    try {
        // The check comes before `setDir`, so an id that fails it is never made into a path; the
        // exception ends here as an empty result.
        ProjectStore::validateSetID(raw);
    } catch (const std::exception&) {
        return {};
    }
    return QString::fromStdString(project_->store().setDir(raw).string());
}

void SidebarModel::reveal(const QString& id) const {
    QString folder = setFolder(id);
    // Empty means no project or an id that failed validation; nothing is revealed then.
    if (!folder.isEmpty()) {
        LinkNotice::shared().reveal(folder.toStdString(), QStringLiteral("main"));
    }
}

} // namespace korvanta::app
