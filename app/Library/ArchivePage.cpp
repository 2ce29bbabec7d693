#include "app/Library/ArchivePage.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/Hosts/AgentIO.hpp"
#include "app/Look/WindowControls.hpp"
#include "app/Project/IconCommands.hpp"
#include "app/Project/ProjectModel.hpp"
#include "app/Project/SetCommands.hpp"
#include "core/Base/OutsideText.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::app {

ArchivePage::ArchivePage(QObject* parent) : QObject(parent) {
    connect(WindowControls::instance(), &WindowControls::changed, this, &ArchivePage::setsLeadingChanged);
}

ArchivePage::~ArchivePage() = default;

std::string ArchivePage::deleteTitle(const std::vector<IconSnapshot>& icons) {
    if (icons.size() == 1) {
        return "Delete \"" + OutsideText::plain(icons.front().icon.title) + "\"?";
    }
    return "Delete " + std::to_string(icons.size()) + " Icons?";
}

std::string ArchivePage::deleteMessage(const std::vector<IconSnapshot>& icons) {
    if (icons.size() == 1) {
        const auto& icon = icons.front();
        return "This removes its folder, " + OutsideText::plain(icon.setID + "/" + icon.icon.slug) +
               ", and its render from disk. It can't be undone.";
    }
    return "This removes their folders and renders from disk. It can't be undone.";
}

std::string ArchivePage::deleteSetTitle(const std::string& title) {
    return "Delete \"" + OutsideText::plain(title) + "\"?";
}

std::string ArchivePage::deleteSetMessage(const std::string& setID, long count) {
    std::string part;
    if (count == 1) {
        part = "its 1 icon and ";
    } else if (count > 1) {
        part = "its " + std::to_string(count) + " icons and ";
    }
    return "This deletes " + part + "the set's folder, " + OutsideText::plain(setID) + ", from disk. It can't be undone.";
}

QObject* ArchivePage::projectObject() const { return project_.data(); }

void ArchivePage::setProjectObject(QObject* project) { setProject(qobject_cast<ProjectModel*>(project)); }

void ArchivePage::setProject(ProjectModel* project) {
    if (project_ == project) {
        return;
    }
    for (const auto& connection : connections_) {
        disconnect(connection);
    }
    connections_.clear();
    project_ = project;
    deleting_.reset();
    deletingCount_.reset();
    if (project) {
        for (auto signal : {&ProjectModel::setsChanged, &ProjectModel::listsChanged, &ProjectModel::iconsChanged,
                            &ProjectModel::jobsChanged}) {
            connections_.push_back(connect(project, signal, this, &ArchivePage::refresh));
        }
        connections_.push_back(
            connect(project, &ProjectModel::sidebarHiddenChanged, this, &ArchivePage::setsLeadingChanged));
        connections_.push_back(connect(&project->iconCommands(), &IconCommands::pendingDeleteChanged, this,
                                       &ArchivePage::iconsQuestionChanged));
    }
    emit projectChanged();
    emit setsLeadingChanged();
    emit iconsQuestionChanged();
    emit setQuestionChanged();
    refresh();
}

bool ArchivePage::writing(const std::string& setID) const {
    const auto found = project_->jobsBySet().find(setID);
    return found != project_->jobsBySet().end() && !found->second.empty();
}

void ArchivePage::refresh() {
    std::vector<ArchivedSetList::Entry> entries;
    if (project_) {
        for (const auto& set : project_->archivedSets()) {
            ArchivedSetList::Entry entry;
            entry.id = set.id;
            entry.title = set.title;
            const auto found = project_->iconsBySet().find(set.id);
            entry.count = found == project_->iconsBySet().end() ? 0 : static_cast<long>(found->second.size());
            entry.color = ProjectModel::setColor(set.id);
            entry.deletable = !writing(set.id);
            entries.push_back(std::move(entry));
        }
    }
    const bool menuStays = menuSet_.empty() || std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
                               return entry.id == menuSet_;
                           });
    sets_.setEntries(std::move(entries));
    if (!menuStays) {
        menuSet_.clear();
        emit setMenuGone();
    }
}

double ArchivePage::setsLeading() const {
    if (!project_ || !project_->sidebarHidden()) {
        return 16;
    }
    // Right of the sidebar toggle, which stands clear of the window buttons at the left edge.
    const double inset = WindowControls::instance()->leadingInset();
    return (inset > 0 ? inset : 16) + 36;
}

bool ArchivePage::askingIcons() const { return project_ && !project_->iconCommands().pendingDelete().empty(); }

QString ArchivePage::iconsTitle() const {
    return project_ ? QString::fromStdString(deleteTitle(project_->iconCommands().pendingDelete())) : QString();
}

QString ArchivePage::iconsMessage() const {
    return project_ ? QString::fromStdString(deleteMessage(project_->iconCommands().pendingDelete())) : QString();
}

QString ArchivePage::setTitle() const {
    return QString::fromStdString(deleteSetTitle(deleting_ ? deleting_->title : std::string()));
}

QString ArchivePage::setMessage() const {
    if (!deleting_) {
        return {};
    }
    return QString::fromStdString(deleteSetMessage(deleting_->id, deletingCount_.value_or(0)));
}

bool ArchivePage::prepareSetMenu(const QString& id) {
    const std::string key = id.toStdString();
    const auto& entries = sets_.entries();
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& shown) { return shown.id == key; });
    setMenu_.clear();
    menuSet_.clear();
    if (entry == entries.end()) {
        return false;
    }
    menuSet_ = key;
    ActionMenuItem remove = ActionMenuItem::item(QStringLiteral("Delete Set\u2026"), [this, id] { askDeleteSet(id); });
    remove.enabled = entry->deletable;
    std::vector<ActionMenuItem> items;
    items.push_back(ActionMenuItem::item(QStringLiteral("Restore Set"), [this, id] { restoreSet(id); }));
    items.push_back(std::move(remove));
    setMenu_.addSection(std::nullopt, std::move(items));
    return true;
}

void ArchivePage::restoreSet(const QString& id) {
    if (project_) {
        project_->setCommands().restoreSet(id.toStdString());
    }
}

void ArchivePage::askDeleteSet(const QString& id) {
    if (!project_) {
        return;
    }
    const std::string key = id.toStdString();
    auto set = project_->set(key);
    if (!set || !set->archived || writing(key)) {
        return;
    }
    deleting_ = set;
    deletingCount_.reset();
    const std::uint64_t ask = ++asks_;
    const auto found = project_->iconsBySet().find(key);
    const long known = found == project_->iconsBySet().end() ? 0 : static_cast<long>(found->second.size());
    AgentIO::run(
        this, [store = project_->sharedStore(), key] { return store->countIconFolders(key); },
        [this, ask, known](std::optional<long> counted) {
            if (ask != asks_ || !deleting_) {
                return;
            }
            // A folder that cannot be read: the icons the project knows of.
            deletingCount_ = counted.value_or(known);
            emit setQuestionChanged();
        });
    emit setQuestionChanged();
}

void ArchivePage::confirmDeleteSet() {
    if (!project_ || !deleting_ || !deletingCount_) {
        dismissDeleteSet();
        return;
    }
    const std::string id = deleting_->id;
    const std::string title = deleting_->title;
    const long asked = *deletingCount_;
    dismissDeleteSet();
    // What the question was about may have changed while it was up (deleted or restored by
    // another program, or a render started into it); the store checks the rest again under its
    // lock.
    const auto set = project_->set(id);
    if (!set) {
        project_->show(OutsideText::plain(title) + " was deleted meanwhile by another program.");
        return;
    }
    if (!set->archived) {
        project_->show(OutsideText::plain(title) + " was restored meanwhile. Nothing was deleted.");
        return;
    }
    if (writing(id)) {
        project_->show("A render is drawing into " + OutsideText::plain(title) + " now. Nothing was deleted.");
        return;
    }
    project_->setCommands().deleteArchivedSet(id, asked);
}

void ArchivePage::dismissDeleteSet() {
    ++asks_;
    if (!deleting_ && !deletingCount_) {
        return;
    }
    deleting_.reset();
    deletingCount_.reset();
    emit setQuestionChanged();
}

void ArchivePage::confirmDeleteIcons() {
    if (!project_) {
        return;
    }
    auto& commands = project_->iconCommands();
    const std::vector<IconSnapshot> icons = commands.pendingDelete();
    commands.setPendingDelete({});
    if (!icons.empty()) {
        commands.remove(icons);
    }
}

void ArchivePage::dismissDeleteIcons() {
    if (project_) {
        project_->iconCommands().setPendingDelete({});
    }
}

} // namespace korvanta::app
