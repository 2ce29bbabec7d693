#include "app/Library/ArrangeControls.hpp"

#include "app/Library/GridPageChoice.hpp"
#include "app/Project/ProjectModel.hpp"

namespace korvanta::app {

ArrangeControls::ArrangeControls(QObject* parent) : QObject(parent) {}

QObject* ArrangeControls::projectObject() const { return project_.data(); }

void ArrangeControls::setProjectObject(QObject* project) { setProject(qobject_cast<ProjectModel*>(project)); }

void ArrangeControls::setProject(ProjectModel* project) {
    if (project_ == project) {
        return;
    }
    for (const auto& connection : connections_) {
        disconnect(connection);
    }
    connections_.clear();
    project_ = project;
    if (project) {
        for (auto signal : {&ProjectModel::routeChanged, &ProjectModel::listsChanged, &ProjectModel::setsChanged}) {
            connections_.push_back(connect(project, signal, this, &ArrangeControls::follow));
        }
        connections_.push_back(
            connect(project, &ProjectModel::filterChanged, this, &ArrangeControls::filterActiveChanged));
        for (auto signal : {&ProjectModel::filterChanged, &ProjectModel::iconsChanged, &ProjectModel::routeChanged,
                            &ProjectModel::listsChanged}) {
            connections_.push_back(connect(project, signal, this, &ArrangeControls::filterNoteChanged));
        }
        connections_.push_back(connect(project, &ProjectModel::gridSortChanged, this, &ArrangeControls::sortChanged));
        connections_.push_back(
            connect(project, &ProjectModel::gridNamesChanged, this, &ArrangeControls::namesChanged));
    }
    emit projectChanged();
    emit filterActiveChanged();
    emit filterNoteChanged();
    emit sortChanged();
    emit namesChanged();
    follow();
}

void ArrangeControls::follow() {
    bool shown = false;
    if (project_ && project_->route().isGrid()) {
        shown = !GridPageChoice::sourceEmpty(*project_, project_->route());
    }
    if (shown == shown_) {
        return;
    }
    shown_ = shown;
    if (shown && !built_) {
        built_ = true;
        emit builtChanged();
    }
    // Hidden while open: the panel collapses at once, with a fresh content identity.
    if (!shown && open_) {
        closing_ = false;
        open_ = false;
        ++container_;
        emit openChanged();
        emit containerChanged();
    }
    emit shownChanged();
}

bool ArrangeControls::filterActive() const { return project_ && !project_->filter().isEmpty(); }

QString ArrangeControls::filterNote() const {
    if (!filterActive() || !project_->route().isGrid()) {
        return {};
    }
    return filterNote(project_->shownIcons().size(), project_->gridSource(project_->route()).size());
}

QString ArrangeControls::filterNote(std::size_t shown, std::size_t total) {
    return QStringLiteral("%1 of %2 %3 shown").arg(shown).arg(total).arg(total == 1 ? "icon" : "icons");
}

void ArrangeControls::clearFilter() {
    if (project_ && !project_->filter().isEmpty()) {
        project_->setFilter(IconFilter{});
    }
}

QString ArrangeControls::sort() const {
    if (!project_) {
        return QStringLiteral("newest");
    }
    switch (project_->gridSort()) {
    case IconSort::oldest:
        return QStringLiteral("oldest");
    case IconSort::title:
        return QStringLiteral("title");
    case IconSort::newest:
        break;
    }
    return QStringLiteral("newest");
}

bool ArrangeControls::names() const { return project_ ? project_->gridNames() : true; }

void ArrangeControls::setNames(bool names) {
    if (project_) {
        project_->setGridNames(names);
    }
}

QVariantList ArrangeControls::sorts() {
    auto entry = [](const char* value, const char* title, const char* symbol) {
        return QVariantMap{{QStringLiteral("value"), QString::fromLatin1(value)},
                           {QStringLiteral("title"), QString::fromLatin1(title)},
                           {QStringLiteral("symbol"), QString::fromLatin1(symbol)}};
    };
    return {entry("newest", "Newest", "calendar"), entry("oldest", "Oldest", "clock.arrow.circlepath"),
            entry("title", "Name", "textformat")};
}

void ArrangeControls::openPanel() {
    if (!open_ && shown_) {
        // Reopened before a closing animation ended: the content keeps its identity.
        closing_ = false;
        open_ = true;
        emit openChanged();
    }
}

void ArrangeControls::close() {
    if (open_) {
        closing_ = true;
        open_ = false;
        emit openChanged();
    }
}

void ArrangeControls::closeFinished() {
    if (closing_ && !open_) {
        closing_ = false;
        ++container_;
        emit containerChanged();
    }
}

void ArrangeControls::chooseSort(const QString& sort) {
    if (!project_) {
        return;
    }
    const IconSort chosen = sort == QLatin1String("oldest")  ? IconSort::oldest
                            : sort == QLatin1String("title") ? IconSort::title
                                                             : IconSort::newest;
    if (sort != QLatin1String("newest") && sort != QLatin1String("oldest") && sort != QLatin1String("title")) {
        return;
    }
    if (chosen != project_->gridSort()) {
        project_->setGridSort(chosen);
    }
}

} // namespace korvanta::app
