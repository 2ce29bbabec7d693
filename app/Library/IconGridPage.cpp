/*
 * Lays out one grid page of icons and turns its rows into actions on the bound project. Project
 * signals lead to `rebuild`, which puts together placeholder, icon and filler cells and hands them
 * to the list model, or to `relayout`, which recomputes the metrics and rebuilds when columns or
 * pixels change. Row lookups share `icons_` and `lead_`, both refreshed by `rebuild`, so a row
 * number holds just until the next one. Hover, menu and selection therefore also keep icon ids and
 * are checked again after each rebuild. Frames of the hovered and lifted cells reach the project
 * through a queued step, or at once when an icon opens.
 */
#include "app/Library/IconGridPage.hpp"

#include <algorithm>
#include <cmath>

#include "app/Base/Perf.hpp"
#include "app/Library/GridDragOut.hpp"
#include "app/Library/GridPageChoice.hpp"
#include "app/Library/GridSpot.hpp"
#include "app/Project/DockPreview.hpp"
#include "app/Project/IconCommands.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Base/NumericOrder.hpp"
#include "core/Base/OutsideText.hpp"

namespace korvanta::app {

// Metrics are computed here from the default layout, so the column count and cell size can be read
// before a project is bound.
IconGridPage::IconGridPage(QObject* parent) : QObject(parent) {
    metrics_ = GridMetrics::of(width_, scale_, GridLayout{});
}

// The destructor body runs before the members are destroyed, so the prefetcher is reset while
// everything else in the page still exists.
IconGridPage::~IconGridPage() { prefetch_.reset(); }

// Gathers what the prefetcher needs from the current state. The pipeline is null without a project
// or when the project has no images. `lead` goes along because row numbers count the leading
// placeholders while `icons` does not.
GridPrefetcher::Plan IconGridPage::plan() const {
    GridPrefetcher::Plan plan;
    plan.pipeline = project_ ? project_->images().get() : nullptr;
    plan.icons = icons_;
    plan.lead = lead_;
    plan.columns = metrics_.columns;
    plan.pixels = metrics_.pixels;
    return plan;
}

// Stores the viewport even when there is nothing to prefetch: `recordMarks` subtracts `viewTop_`
// from the frames, and `relayout` replans only once `viewHeight_` is above zero. Writing the test
// as `!(height > 0)` also turns away NaN.
void IconGridPage::visibleArea(double top, double height) {
    viewTop_ = top;
    viewHeight_ = height;
    marksSoon();
    if (!project_ || !(height > 0)) {
        return;
    }
    prefetch_.scrolled(GridPrefetcher::Rows::visible(QRectF(0, top, width_, height), metrics_.cell.width), plan());
}

QObject* IconGridPage::projectObject() const { return project_.data(); }

void IconGridPage::setProjectObject(QObject* project) { setProject(qobject_cast<ProjectModel*>(project)); }

// Swaps the bound project; null unbinds. Old connections go first, so the former project can no
// longer trigger rebuilds. The rest of the per-project state is then dropped before the new
// signals are connected.
void IconGridPage::setProject(ProjectModel* project) {
    if (project_ == project) {
        return;
    }
    for (const auto& connection : connections_) {
        disconnect(connection);
    }
    connections_.clear();
    prefetch_.reset();
    project_ = project;
    // The cached cells must go, because they are matched by arrangement number and another project
    // may report the same number for different icons. The marks go too: `recordMarks` skips equal
    // values, so a leftover mark could keep the new project from being told its frames.
    iconCells_.reset();
    hoverMark_.reset();
    liftedMark_.reset();
    selection_.reset();
    if (menuTarget_) {
        menuTarget_.reset();
        emit menuChanged();
        emit menuGone();
    }
    if (project) {
        // The braced list needs one common type, so just signals with the same signature can be
        // added here. These all change what the cells show; those that change the geometry go to
        // `relayout` below.
        for (auto signal : {&ProjectModel::listsChanged, &ProjectModel::jobsChanged, &ProjectModel::checkedChanged,
                            &ProjectModel::busyChanged, &ProjectModel::routeChanged, &ProjectModel::gridUnderChanged, &ProjectModel::flightChanged,
                            &ProjectModel::filterChanged, &ProjectModel::gridSortChanged, &ProjectModel::setsChanged,
                            &ProjectModel::builtIconsChanged, &ProjectModel::iconsChanged}) {
            connections_.push_back(connect(project, signal, this, &IconGridPage::rebuild));
        }
        connections_.push_back(connect(project, &ProjectModel::gridLayoutChanged, this, &IconGridPage::relayout));
        connections_.push_back(connect(project, &ProjectModel::gridSizeChanged, this, &IconGridPage::relayout));
        connections_.push_back(connect(project, &ProjectModel::gridNamesChanged, this, &IconGridPage::relayout));
        connections_.push_back(connect(project, &ProjectModel::selectionChanged, this, &IconGridPage::selected));
        connections_.push_back(connect(project, &ProjectModel::selectionKeyed, this, [this] {
            if (selectedRow() >= 0) {
                emit focusAsked();
            }
        }));
    }
    emit projectChanged();
    // `relayout` comes first so that the project knows the column count and pixel size before its
    // icons are read. It rebuilds by itself only when those values moved, so the explicit
    // `rebuild` is still needed for a new project with unchanged metrics.
    relayout();
    rebuild();
}

void IconGridPage::setWidth(double width) {
    if (width == width_) {
        return;
    }
    width_ = width;
    relayout();
}

void IconGridPage::setScale(double scale) {
    if (scale == scale_) {
        return;
    }
    scale_ = scale;
    relayout();
}

// Recomputes the metrics from width, scale and layout, then does as little as the difference
// demands: signals for a changed geometry, a rebuild for new columns or pixels, a new prefetch
// plan for new pixels alone. The flags are taken before `metrics_` is overwritten, as they compare
// old with new.
void IconGridPage::relayout() {
    const GridLayout layout = project_ ? project_->gridLayout() : GridLayout{};
    GridMetrics next = GridMetrics::of(width_, scale_, layout);
    const bool changed = !(next == metrics_);
    // Fillers follow the column count and every thumbnail request the pixel size.
    const bool cellsMove = next.columns != metrics_.columns || next.pixels != metrics_.pixels;
    const bool pixelsMove = next.pixels != metrics_.pixels;
    metrics_ = next;
    if (project_) {
        project_->setGridColumns(metrics_.columns);
        project_->setThumbPixels(metrics_.pixels);
    }
    if (changed) {
        emit layoutChanged();
        emit hoverChanged();
        emit selectionRingChanged();
    }
    if (cellsMove) {
        rebuild();
    }
    // Runs after the rebuild, so the plan carries the current `icons_` and `lead_`. Until
    // `visibleArea` has reported a height there is no viewport to plan for.
    if (pixelsMove && project_ && viewHeight_ > 0) {
        prefetch_.replan(plan(), QSizeF(width_, viewHeight_), metrics_.cell.width);
    }
    marksSoon();
}

// Off the archive page the mode is `set`. On it, the icon's set decides: one listed among the
// archived sets gives `inArchivedSet`, while an icon archived on its own, with its set still live,
// gives `archived`.
GridCell::Mode IconGridPage::modeOf(const IconSnapshot& icon) const {
    if (!project_) {
        return GridCell::Mode::set;
    }
    const auto grid = project_->gridRoute();
    if (!grid || grid->kind != Route::Kind::archived) {
        return GridCell::Mode::set;
    }
    for (const auto& set : project_->archivedSets()) {
        if (set.id == icon.setID) {
            return GridCell::Mode::inArchivedSet;
        }
    }
    return GridCell::Mode::archived;
}

// Builds the whole cell list anew and leaves it to `setCells` to find the differences. The order
// is fixed: members that row lookups use are updated before the model changes, and the steps that
// look rows up again (selection, menu, marks) follow it.
void IconGridPage::rebuild() {
    const auto sign = Perf::begin("gridBody");
    std::vector<GridCell> cells;
    static const std::vector<IconSnapshot> noIcons;
    const std::vector<IconSnapshot>* shownIcons = &noIcons;
    std::vector<RenderJob> ghosts;
    QString shows = QStringLiteral("empty");
    QString emptyText;
    bool ghostsFirst = true;
    if (project_) {
        shownIcons = &project_->shownIcons();
        ghosts = project_->shownGhosts();
        // Sorted by newest, the placeholders lead the grid; in other sorts they follow the icons.
        // `lead_` further down has to agree with this choice.
        ghostsFirst = project_->gridSort() == IconSort::newest;
        const auto grid = project_->gridRoute();
        if (grid) {
            GridPageChoice::Inputs in;
            in.page = grid->kind;
            in.iconsShown = !shownIcons->empty();
            // Failed placeholders count as shown, so the page choice is told of ghosts even when
            // nothing is running any more.
            in.ghostsShown = !ghosts.empty() || !project_->failedGhosts().empty();
            in.filterEmpty = project_->filter().isEmpty();
            in.sourceEmpty = GridPageChoice::sourceEmpty(*project_, *grid);
            in.noSets = project_->sets().empty();
            const GridPageChoice choice = GridPageChoice::of(in);
            shows = choice.shows == GridPageChoice::Shows::grid          ? QStringLiteral("grid")
                    : choice.shows == GridPageChoice::Shows::filteredOut ? QStringLiteral("filteredOut")
                                                                         : QStringLiteral("empty");
            emptyText = QString::fromStdString(choice.text);
        }
    }
    const std::set<std::string> busy = project_ ? project_->busyCells() : std::set<std::string>{};
    // An absent set means checking mode is off; an empty set means it is on with nothing checked.
    // The two must not be merged.
    std::optional<std::set<std::string>> checked = project_ ? project_->checked() : std::nullopt;
    std::string lifted;
    if (project_) {
        if (auto onScreen = project_->iconOnScreen()) {
            // Joined with a slash to match the form of the icon ids, which start with their set's
            // id and a slash. An empty `lifted` stands for no icon on screen.
            lifted = onScreen->first + "/" + onScreen->second;
        }
    }
    // The placeholders of renders that failed stand among the running ones, in job order, for
    // as long as they show.
    const std::vector<JobFailure> failed = project_ ? project_->failedGhosts() : std::vector<JobFailure>{};
    auto addGhosts = [&] {
        auto ghost = [&](const JobMarker& marker, bool hasFailed) {
            GridCell cell;
            cell.kind = GridCell::Kind::ghost;
            cell.key = "ghost:" + marker.id;
            cell.id = marker.id;
            cell.setID = marker.set;
            cell.title = OutsideText::plain(marker.title);
            cell.failed = hasFailed;
            cells.push_back(std::move(cell));
        };
        // Orders by start, then by icon id in numeric order, so that jobs started at the same
        // moment still have a settled order.
        auto before = [](const JobMarker& a, const JobMarker& b) {
            return a.started != b.started ? a.started < b.started : NumericOrder::less(a.iconID(), b.iconID());
        };
        // Merges two lists that are each expected in `before` order. With failures started at 1
        // and 5 and a job started at 3, the inner loop emits failure 1, the job follows, and the
        // loop after it emits failure 5. On a full tie the running job comes first.
        std::size_t next = 0;
        for (const auto& job : ghosts) {
            for (; next < failed.size() && before(failed[next].marker, job.marker); ++next) {
                ghost(failed[next].marker, true);
            }
            ghost(job.marker, false);
        }
        for (; next < failed.size(); ++next) {
            ghost(failed[next].marker, true);
        }
    };
    if (ghostsFirst) {
        addGhosts();
    }
    // The icons' own cells are made again only for a new arrangement or pixel size; the archive's
    // page (whose cells' modes follow the archived sets) makes them every time.
    const std::uint64_t arrangement = project_ ? project_->arrangements() : 0;
    const bool archivePage = project_ && project_->gridRoute() && project_->gridRoute()->kind == Route::Kind::archived;
    // On the kept path neither `icons_` nor the cached titles, images and alpha values are
    // refreshed, so a change to any of these has to come with a new arrangement number. The size
    // comparison is an extra check that `icons_` still lines up with the shown list.
    const bool iconsKept = iconCells_ && !archivePage && iconCells_->arrangement == arrangement &&
                           iconCells_->pixels == metrics_.pixels && icons_.size() == shownIcons->size();
    if (!iconsKept) {
        IconCells made{arrangement, metrics_.pixels, {}};
        made.cells.reserve(shownIcons->size());
        for (const auto& icon : *shownIcons) {
            GridCell cell;
            cell.kind = GridCell::Kind::icon;
            cell.key = "icon:" + icon.id;
            cell.id = icon.id;
            cell.setID = icon.setID;
            cell.title = OutsideText::plain(icon.icon.title);
            // An icon without a stamp gets a cell with no image request; the cell still takes its
            // place so that rows match `icons_`.
            if (icon.stamp) {
                cell.image = PipelineImageRequest(icon.imageURL, *icon.stamp, PipelineImageRequest::Kind::thumb,
                                                  metrics_.pixels);
            }
            cell.alpha = icon.icon.image.alpha;
            cell.mode = modeOf(icon);
            made.cells.push_back(std::move(cell));
        }
        // `icons_` and `iconCells_` are replaced together and in the same order, since `iconAt`
        // finds the icon behind a cell by position.
        icons_ = *shownIcons;
        iconCells_ = std::move(made);
    }
    cells.reserve(cells.size() + iconCells_->cells.size() + static_cast<std::size_t>(std::max(metrics_.columns, 1L)));
    // Busy, checked and lifted are set on the copies, not in the cache. They can change without a
    // new arrangement, and a cached value would then go stale.
    for (const GridCell& kept : iconCells_->cells) {
        GridCell& cell = cells.emplace_back(kept);
        cell.busy = busy.contains(cell.id);
        cell.checked = checked && checked->contains(cell.id);
        cell.lifted = !lifted.empty() && cell.id == lifted;
    }
    if (!ghostsFirst) {
        addGhosts();
    }
    // Counted over placeholders and icons together. The keys are plain indexes, so when the number
    // of fillers changes from 3 to 2, `filler:0` and `filler:1` keep their identity and one
    // removal is left for the model.
    const long fillers = GridMetrics::fillers(static_cast<long>(cells.size()), metrics_.columns);
    for (long n = 0; n < fillers; ++n) {
        GridCell cell;
        cell.kind = GridCell::Kind::filler;
        cell.key = "filler:" + std::to_string(n);
        cells.push_back(std::move(cell));
    }
    // Number of rows before the first icon. With 2 running and 1 failed placeholder in front it is
    // 3, so row 3 is `icons_[0]`. With the placeholders at the end it is 0, and their rows fall
    // past the end of `icons_`. It is set before `setCells`, whose signals may lead straight back
    // to row lookups.
    lead_ = ghostsFirst ? static_cast<int>(ghosts.size() + failed.size()) : 0;
    lifted_ = std::move(lifted);
    shows_ = shows;
    emptyText_ = emptyText;
    std::optional<std::pair<IconSort, IconFilter>> arranged;
    if (project_) {
        arranged = std::make_pair(project_->gridSort(), project_->filter());
    }
    // True just when sort or filter differs from the previous build. The first build has nothing
    // to compare with and does not count. The two signals enclose the model update, so a listener
    // can tell a rearrangement from ordinary inserts and removals.
    const bool reorder = arranged && arranged_ && *arranged != *arranged_;
    arranged_ = std::move(arranged);
    if (reorder) {
        emit rearranging();
    }
    cells_.setCells(std::move(cells));
    if (reorder) {
        emit rearranged();
    }
    emit cellsChanged();
    emit hoverChanged();
    // The same selected id may now sit on another row, and a menu's icon may have left the page,
    // so both are checked against the new cells.
    selected();
    checkMenu();
    marksSoon();
    Perf::end("gridBody", sign);
}

// Runs on a selection change and after each rebuild. A new id arms `follow_`, which waits until
// that icon has a row. A mere move to another row updates the ring but does not ask the view to
// scroll.
void IconGridPage::selected() {
    std::optional<std::string> now = project_ ? project_->selection() : std::nullopt;
    if (now != selection_) {
        selection_ = std::move(now);
        follow_ = selection_.has_value();
    }
    const int row = selectedRow();
    if (row != selectedRow_) {
        selectedRow_ = row;
        emit selectionChanged();
        emit selectionRingChanged();
    }
    // A newly selected icon is followed once it shows here (it may land after its selection).
    if (follow_ && row >= 0) {
        // Cleared before the signal, so a handler that leads back here does not ask for the scroll
        // twice.
        follow_ = false;
        emit followSelection();
    }
}

// Gives keyboard focus something to stand on: if no icon on this page is selected, the selection
// is moved by one step. An existing visible selection is left alone.
void IconGridPage::focusEntered() {
    if (project_ && selectedRow() < 0 && !icons_.empty()) {
        project_->moveSelection(1);
    }
}

// Linear search by id that returns the model row, `lead_` included, or -1 when the icon is not
// shown here.
int IconGridPage::rowOf(const std::string& id) const {
    for (std::size_t i = 0; i < icons_.size(); ++i) {
        if (icons_[i].id == id) {
            return lead_ + static_cast<int>(i);
        }
    }
    return -1;
}

// An unknown id gives row -1, which `iconAt` answers with nothing, so no separate test is needed.
std::optional<IconSnapshot> IconGridPage::iconOf(const std::string& id) const { return iconAt(rowOf(id)); }

void IconGridPage::setHover(std::optional<Hover> hover) {
    if (hover == hover_) {
        return;
    }
    hover_ = std::move(hover);
    marksSoon();
    emit hoverChanged();
}

// The hover stores both row and id, and counts only while they still agree. If it was set as row 4
// with icon "a" and a rebuild puts "b" on row 4, the result is -1 until the pointer reports again.
int IconGridPage::hoveredRow() const {
    if (!hover_) {
        return -1;
    }
    const auto icon = iconAt(hover_->first);
    return icon && icon->id == hover_->second ? hover_->first : -1;
}

// Empty when no icon is hovered, and also when the hovered icon is checked.
QRectF IconGridPage::washFrame() const {
    const int row = hoveredRow();
    const auto icon = iconAt(row);
    if (!icon || (project_ && project_->checked() && project_->checked()->contains(icon->id))) {
        return {};
    }
    return GridSpot::cell(row, metrics_.columns, metrics_.cell);
}

QRectF IconGridPage::hoverCell() const {
    const int row = hoveredRow();
    return row < 0 ? QRectF() : GridSpot::cell(row, metrics_.columns, metrics_.cell);
}

QString IconGridPage::hoverTip() const { return tooltip(hoveredRow()); }

QPointF IconGridPage::tipPosition(const QRectF& cell, double tipWidth, double tipHeight, double top, double width,
                                  double height) const {
    return GridSpot::tipAt(cell, QSizeF(tipWidth, tipHeight), QRectF(0, top, width, height));
}

// Calls made before the queued step runs are folded into one by `marksDue_`.
void IconGridPage::marksSoon() {
    // Recorded once the change at hand is done: going back from the detail view reads the lifted
    // cell's frame after the route has left the icon and before the flight home lifts it again.
    if (marksDue_) {
        return;
    }
    marksDue_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // `open` may have recorded the marks directly in the meantime, which clears the flag
            // and leaves this queued call with nothing to do.
            if (marksDue_) {
                recordMarks();
            }
        },
        Qt::QueuedConnection);
}

// Frames are handed over relative to the viewport: a thumb at y 500 with the view scrolled to 300
// is reported at 200. The lifted cell gets a mark only while its thumb is seen in the view. The
// project is called just when one of the two marks differs from the last pair.
void IconGridPage::recordMarks() {
    marksDue_ = false;
    auto inView = [&](const QRectF& thumb) {
        return CellFrame{thumb.x(), thumb.y() - viewTop_, thumb.width(), thumb.height()};
    };
    std::optional<Mark> hovered;
    if (auto icon = iconAt(hoveredRow())) {
        hovered = Mark{icon->id, inView(thumbFrame(hoveredRow()))};
    }
    std::optional<Mark> lifted;
    if (const int row = lifted_.empty() ? -1 : rowOf(lifted_); row >= 0) {
        const QRectF thumb = thumbFrame(row);
        if (GridSpot::seen(thumb, viewTop_, viewHeight_)) {
            lifted = Mark{lifted_, inView(thumb)};
        }
    }
    if (hovered == hoverMark_ && lifted == liftedMark_) {
        return;
    }
    hoverMark_ = std::move(hovered);
    liftedMark_ = std::move(lifted);
    if (project_) {
        project_->setCellFrames(hoverMark_, liftedMark_);
    }
}

// Row of the lifted icon when neither mark covers it, for example because it is scrolled out of
// view; -1 when nothing is lifted, a mark exists, or the icon is not on this page.
int IconGridPage::unmarkedLiftedRow() const {
    if (lifted_.empty() || (hoverMark_ && hoverMark_->first == lifted_) ||
        (liftedMark_ && liftedMark_->first == lifted_)) {
        return -1;
    }
    return rowOf(lifted_);
}

double IconGridPage::scrollTarget(int row, double top, double height, double most) const {
    return GridSpot::scrollToShow(row, metrics_.columns, metrics_.cell, top, height, most);
}

bool IconGridPage::checking() const { return project_ && project_->checked().has_value(); }

// Looks the row up afresh. `selectedRow_` holds the value last announced by `selected`, and the
// ring is drawn from that one, so it moves together with its change signal.
int IconGridPage::selectedRow() const {
    if (!project_ || !project_->selection()) {
        return -1;
    }
    return rowOf(*project_->selection());
}

QRectF IconGridPage::selectionRing() const {
    if (selectedRow_ < 0) {
        return {};
    }
    return GridSpot::ring(selectedRow_, metrics_.columns, metrics_.cell);
}

double IconGridPage::selectionCorner() const { return GridSpot::ringCorner(metrics_.cell); }

// Maps a model row to an icon copy. With `lead_` 3, row 2 gives -1 and thus nothing, and row 3
// gives the first icon. Placeholders, fillers and a row of -1 all end up out of range, which lets
// callers pass unchecked rows.
std::optional<IconSnapshot> IconGridPage::iconAt(int row) const {
    const long i = static_cast<long>(row) - lead_;
    if (i < 0 || i >= static_cast<long>(icons_.size())) {
        return std::nullopt;
    }
    return icons_[static_cast<std::size_t>(i)];
}

GridHitTest IconGridPage::hitTest() const {
    return GridHitTest{metrics_.columns, metrics_.cell.width, metrics_.cell.width, lead_,
                       static_cast<long>(icons_.size())};
}

int IconGridPage::rowAt(double x, double y) const {
    const auto index = hitTest().index(x, y);
    return index ? static_cast<int>(*index) : -1;
}

QRectF IconGridPage::thumbFrame(int row) const { return GridSpot::thumb(row, metrics_.columns, metrics_.cell); }

// In checking mode a click toggles the icon's check instead of opening it.
void IconGridPage::activate(int row) {
    auto icon = iconAt(row);
    if (!icon || !project_) {
        return;
    }
    if (project_->checked()) {
        project_->iconCommands().toggleChecked(icon->id);
        return;
    }
    open(*icon);
}

// Needs a bound project, which both callers test first. The marks are recorded at once, as the
// queued recording may not have run yet and the flight would start from an old frame.
void IconGridPage::open(const IconSnapshot& icon) {
    // The flight starts from the hovered cell, else from the lifted one, when either is this icon.
    recordMarks();
    std::optional<CellFrame> from;
    if (hoverMark_ && hoverMark_->first == icon.id) {
        from = hoverMark_->second;
    } else if (liftedMark_ && liftedMark_->first == icon.id) {
        from = liftedMark_->second;
    }
    project_->open(icon, from);
}

// Empty for rows that hold no icon, and while an icon's own page is the route, so no tip stays
// over the detail view.
QString IconGridPage::tooltip(int row) const {
    if (!project_ || project_->route().kind == Route::Kind::icon) {
        return {};
    }
    auto icon = iconAt(row);
    if (!icon) {
        return {};
    }
    return QString::fromStdString(GridHitTest::tooltip(OutsideText::plain(icon->icon.title), icon->icon.image.alpha));
}

// Describes what a menu for `target` may offer at this moment. It is worked out when the menu is
// prepared, after each rebuild and again before an action runs, so it must depend on current state
// and not on what was true at opening. The early returns leave `icon` unset.
GridMenu::Context IconGridPage::menuContext(const MenuTarget& target) const {
    GridMenu::Context context;
    context.model = project_ != nullptr;
    if (!project_ || project_->route().kind == Route::Kind::icon) {
        return context;
    }
    // A menu opened in checking mode is the batch's for as long as checking lasts; one opened on
    // an icon is that icon's while the page shows it and checking has not begun.
    if (target.batch.has_value() != project_->checked().has_value()) {
        return context;
    }
    const auto icon = iconOf(target.icon);
    GridMenu::Icon shown;
    if (icon) {
        shown.setID = icon->setID;
        shown.favorite = icon->icon.favorite;
        shown.hasImage = icon->stamp.has_value();
        // A batch outlives the icon it was opened on: if that icon is filtered away, the context
        // goes on with default icon values. A single-icon menu ends here.
        shown.previewing = project_->dock() && project_->dock()->isShowing(*icon);
    } else if (!target.batch) {
        return context;
    }
    context.icon = shown;
    const auto grid = project_->gridRoute();
    context.mode = grid && grid->kind == Route::Kind::archived ? GridCell::Mode::archived : GridCell::Mode::set;
    for (const auto& set : project_->archivedSets()) {
        context.archivedSets.push_back(set.id);
    }
    if (target.batch) {
        const auto icons = shownOf(*target.batch);
        context.checking = true;
        context.checkedTotal = target.batch->size();
        context.checkedAddsFavorites = std::any_of(icons.begin(), icons.end(),
                                                   [](const IconSnapshot& checked) { return !checked.icon.favorite; });
        // Checked icons whose set is not archived.
        context.restorableChecked = static_cast<std::size_t>(
            std::count_if(target.batch->begin(), target.batch->end(), [&](const std::string& id) {
                // The slash keeps set ids apart that begin alike: with "s1" archived, "s1/3" is
                // left out of the count, but "s10/3" is not mistaken for it.
                return std::none_of(context.archivedSets.begin(), context.archivedSets.end(),
                                    [&](const std::string& set) { return id.starts_with(set + "/"); });
            }));
    }
    return context;
}

// The result follows the grid order of the project, not the order of the set, and ids that are not
// shown at present are dropped.
std::vector<IconSnapshot> IconGridPage::shownOf(const std::set<std::string>& ids) const {
    std::vector<IconSnapshot> icons;
    if (!project_ || ids.empty()) {
        return icons;
    }
    for (const auto& icon : project_->shownIcons()) {
        if (ids.contains(icon.id)) {
            icons.push_back(icon);
        }
    }
    return icons;
}

// Fills the menu for a row and returns whether there is anything to show. The target keeps a copy
// of the checked ids from this moment. A row without an icon clears the previous target and its
// items.
bool IconGridPage::prepareMenu(int row) {
    std::optional<MenuTarget> target;
    std::vector<GridMenu::Item> items;
    if (const auto icon = iconAt(row); icon && project_) {
        target = MenuTarget{icon->id, project_->checked()};
        items = GridMenu::items(menuContext(*target));
    }
    if (items.empty()) {
        target.reset();
    }
    const bool changed = target != menuTarget_;
    menuTarget_ = target;
    // The target is captured by value, so a chosen item acts on what the menu was opened for, even
    // if `menuTarget_` has been replaced or cleared since.
    menuContent_.setItems(items, [this, target](const GridMenu::Item& item) {
        if (target) {
            run(item.action, *target);
        }
    });
    if (changed) {
        emit menuChanged();
    }
    return !items.empty();
}

QString IconGridPage::menuIcon() const {
    return menuTarget_ ? QString::fromStdString(menuTarget_->icon) : QString();
}

// Closes an open menu once its target has nothing left to offer, for example when checking mode
// has begun or the icon is gone. The target is cleared before the signals, so listeners already
// read an empty menu.
void IconGridPage::checkMenu() {
    if (!menuTarget_ || !GridMenu::items(menuContext(*menuTarget_)).empty()) {
        return;
    }
    menuTarget_.reset();
    emit menuChanged();
    emit menuGone();
}

// Carries out a menu choice. The offer is computed again because project state can change between
// opening and choosing; a disabled or vanished item does nothing.
void IconGridPage::run(GridMenu::Action chosen, const MenuTarget& target) {
    if (!project_) {
        return;
    }
    // Only what the menu of `target` offers now runs.
    const auto offered = GridMenu::items(menuContext(target));
    if (std::none_of(offered.begin(), offered.end(), [chosen](const GridMenu::Item& item) {
            return !item.divider() && item.action == chosen && item.enabled;
        })) {
        return;
    }
    auto& commands = project_->iconCommands();
    using Action = GridMenu::Action;
    if (target.batch) {
        const std::set<std::string>& ids = *target.batch;
        // The icons are read before checking mode ends; a batch that fails as a whole puts the
        // ids back.
        auto batch = [&](auto call) {
            // `shownOf` returns copies, which the `setChecked` call below cannot disturb although
            // it may set off a rebuild.
            auto icons = shownOf(ids);
            if (project_->checked()) {
                project_->setChecked(std::nullopt);
            }
            call(icons, IconCommands::Checks(ids));
        };
        switch (chosen) {
        case Action::duplicateChecked:
            batch([&](const auto& icons, const auto& checks) { commands.duplicate(icons, checks); });
            return;
        case Action::archiveChecked:
            batch([&](const auto& icons, const auto& checks) { commands.setArchived(icons, true, checks); });
            return;
        case Action::favoriteChecked:
            // Adds them all when any is no favourite, else removes them all.
            batch([&](const auto& icons, const auto& checks) {
                const bool add = std::any_of(icons.begin(), icons.end(),
                                             [](const IconSnapshot& icon) { return !icon.icon.favorite; });
                commands.setFavorite(icons, add, checks);
            });
            return;
        case Action::restoreChecked:
            // Only icons whose set is live come back.
            batch([&](const auto& icons, const auto& checks) {
                std::vector<IconSnapshot> restorable;
                for (const auto& icon : icons) {
                    const auto& sets = project_->archivedSets();
                    if (std::none_of(sets.begin(), sets.end(), [&](const IconSet& set) { return set.id == icon.setID; })) {
                        restorable.push_back(icon);
                    }
                }
                commands.setArchived(restorable, false, checks);
            });
            return;
        // Does not go through `batch`, so checking mode stays on while the deletion is pending.
        // With none of the ids shown, nothing is asked.
        case Action::askDeleteChecked:
            if (auto icons = shownOf(ids); !icons.empty()) {
                commands.setPendingDelete(std::move(icons));
            }
            return;
        case Action::checkAll:
            commands.checkAll();
            return;
        case Action::uncheckAll:
            if (project_->checked() && !project_->checked()->empty()) {
                // An empty set clears the checks but stays in checking mode; `stopChecking` passes
                // no set at all and leaves it.
                project_->setChecked(std::set<std::string>{});
            }
            return;
        case Action::stopChecking:
            if (project_->checked()) {
                project_->setChecked(std::nullopt);
            }
            return;
        default:
            return;
        }
    }
    // Looked up again by id, since the row may have shifted after the menu opened. The single-icon
    // commands below pass no checks, as there are no checked ids to put back.
    const auto icon = iconOf(target.icon);
    if (!icon) {
        return;
    }
    switch (chosen) {
    case Action::open:
        open(*icon);
        return;
    case Action::select:
        // Starts checking mode with this icon as the first one checked.
        project_->setChecked(std::set<std::string>{icon->id});
        return;
    case Action::duplicate:
        commands.duplicate({*icon}, std::nullopt);
        return;
    case Action::addFavorite:
    case Action::removeFavorite:
        commands.setFavorite({*icon}, chosen == Action::addFavorite, std::nullopt);
        return;
    case Action::archive:
        commands.setArchived({*icon}, true, std::nullopt);
        return;
    case Action::restore:
        commands.restore(*icon);
        return;
    case Action::askDelete:
        commands.setPendingDelete({*icon});
        return;
    case Action::previewAsWindowIcon:
        // Works as a switch: an icon already being previewed is taken down again, another one
        // takes its place. Without an image pipeline a new preview is not started.
        if (project_->dock()) {
            if (project_->dock()->isShowing(*icon)) {
                project_->dock()->restore();
            } else if (project_->images()) {
                project_->dock()->show(*icon, *project_->images());
            }
        }
        return;
    case Action::reveal:
        commands.reveal(*icon);
        return;
    case Action::copyPath:
        commands.copyPath(*icon);
        return;
    default:
        return;
    }
}

void IconGridPage::warm(int row) {
    if (auto icon = iconAt(row); icon && project_) {
        project_->warm(QString::fromStdString(icon->id));
    }
}

// Dragging carries the whole checked group only if at least two icons are checked and the grabbed
// one is among them; otherwise just the grabbed icon. The group comes in grid order, whichever
// icon was grabbed.
std::vector<IconSnapshot> IconGridPage::dragged(int row) const {
    auto icon = iconAt(row);
    if (!icon) {
        return {};
    }
    if (!project_ || !project_->checked() || project_->checked()->size() < 2 ||
        !project_->checked()->contains(icon->id)) {
        return {*icon};
    }
    std::vector<IconSnapshot> list;
    for (const auto& shown : icons_) {
        if (project_->checked()->contains(shown.id)) {
            list.push_back(shown);
        }
    }
    return list;
}

// Uses the same group rule as `dragged`, and leaves the batch at its defaults for a single icon.
// With A to E checked and C grabbed, `count` is 5 and `behind` holds the thumbs of A and B.
IconDragPreview::Batch IconGridPage::dragBatch(int row) const {
    IconDragPreview::Batch batch;
    auto icon = iconAt(row);
    if (!icon || !project_ || !project_->checked() || project_->checked()->size() < 2 ||
        !project_->checked()->contains(icon->id)) {
        return batch;
    }
    const auto& checked = *project_->checked();
    batch.count = static_cast<int>(checked.size());
    for (const auto& shown : icons_) {
        if (batch.behind.size() == 2) {
            break;
        }
        if (shown.id == icon->id || !checked.contains(shown.id)) {
            continue;
        }
        // An icon that yields no thumb request is passed over, and a later checked icon can fill
        // its place.
        if (auto request = PipelineImageRequest::thumb(shown, metrics_.pixels)) {
            batch.behind.push_back(*request);
        }
    }
    return batch;
}

void IconGridPage::drag(QQuickItem* source, int row) { GridDragOut::start(source, *this, row); }

void IconGridPage::clearFilter() {
    if (project_) {
        project_->setFilter(IconFilter{});
    }
}

} // namespace korvanta::app
