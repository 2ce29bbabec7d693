#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QVariantList>

#include "app/Composer/IconDragPreview.hpp"
#include "app/Images/GridPrefetcher.hpp"
#include "app/Library/GridHitTest.hpp"
#include "app/Library/GridMenu.hpp"
#include "app/Library/GridMetrics.hpp"
#include "app/Library/IconGridModel.hpp"
#include "app/Look/MenuContent.hpp"
#include "app/Project/IconFlight.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Store/IconSnapshot.hpp"

class QQuickItem;

namespace korvanta::app {



// One library grid page over the open project's shown icons and placeholder cells: the cells
// as a list model that says exactly what changed, the layout for the page's width and display
// scale (reported back to the project as its column count and thumbnail size), and what the
// view's clicks, menus, tooltips and drags do. The rules live here; the view lays out and
// forwards input. GUI thread only.
class IconGridPage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* project READ projectObject WRITE setProjectObject NOTIFY projectChanged)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY layoutChanged)
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY layoutChanged)
    Q_PROPERTY(QObject* cells READ cellsObject CONSTANT)
    Q_PROPERTY(int columns READ columns NOTIFY layoutChanged)
    Q_PROPERTY(double cellWidth READ cellWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool names READ names NOTIFY layoutChanged)
    Q_PROPERTY(int pixels READ pixels NOTIFY layoutChanged)
    Q_PROPERTY(double thumbInset READ thumbInset NOTIFY layoutChanged)
    Q_PROPERTY(double thumbSide READ thumbSide NOTIFY layoutChanged)
    Q_PROPERTY(double ghostFrame READ ghostFrame NOTIFY layoutChanged)
    Q_PROPERTY(double ghostRing READ ghostRing NOTIFY layoutChanged)
    Q_PROPERTY(double ghostCorner READ ghostCorner NOTIFY layoutChanged)
    Q_PROPERTY(int lead READ lead NOTIFY cellsChanged)
    Q_PROPERTY(int iconCount READ iconCount NOTIFY cellsChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY cellsChanged)
    // The row of the selected icon; -1 without one.
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectionChanged)
    // The ring around the selected icon, in the grid's content (an empty rectangle for none),
    // and its corner radius.
    Q_PROPERTY(QRectF selectionRing READ selectionRing NOTIFY selectionRingChanged)
    Q_PROPERTY(double selectionCorner READ selectionCorner NOTIFY selectionRingChanged)
    // "grid", "filteredOut" or "empty"; with "empty", `emptyText` says what to do.
    Q_PROPERTY(QString shows READ shows NOTIFY cellsChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY cellsChanged)
    // The cell the hover wash covers: the hovered icon's cell unless that icon is checked (an
    // empty rectangle for none).
    Q_PROPERTY(QRectF washFrame READ washFrame NOTIFY hoverChanged)
    // The hovered icon's cell in the grid's content (empty for none) and its tooltip (empty for
    // none): both follow the icon the hover holds.
    Q_PROPERTY(QRectF hoverCell READ hoverCell NOTIFY hoverChanged)
    Q_PROPERTY(QString hoverTip READ hoverTip NOTIFY hoverChanged)
    // The grid's one context menu, filled by `prepareMenu`, and the id of the icon it was last
    // opened on (empty for none).
    Q_PROPERTY(MenuContent* menuContent READ menuContent CONSTANT)
    Q_PROPERTY(QString menuIcon READ menuIcon NOTIFY menuChanged)

public:
    explicit IconGridPage(QObject* parent = nullptr);
    ~IconGridPage() override;

    ProjectModel* project() const { return project_; }
    void setProject(ProjectModel* project);
    double width() const { return width_; }
    void setWidth(double width);
    double scale() const { return scale_; }
    void setScale(double scale);
    const GridMetrics& metrics() const { return metrics_; }
    IconGridModel& cells() { return cells_; }

    int columns() const { return static_cast<int>(metrics_.columns); }
    double cellWidth() const { return metrics_.cell.width; }
    bool names() const { return metrics_.cell.names; }
    int pixels() const { return metrics_.pixels; }
    double thumbInset() const { return metrics_.cell.inset(); }
    double thumbSide() const { return metrics_.cell.side(); }
    double ghostFrame() const { return GhostGeometry::of(metrics_.cell).frame; }
    double ghostRing() const { return GhostGeometry::of(metrics_.cell).ring; }
    double ghostCorner() const { return GhostGeometry::of(metrics_.cell).corner; }
    int lead() const { return lead_; }
    int iconCount() const { return static_cast<int>(icons_.size()); }
    bool checking() const;
    int selectedRow() const;
    QRectF selectionRing() const;
    double selectionCorner() const;
    QString shows() const { return shows_; }
    QString emptyText() const { return emptyText_; }
    // The icon of a cell row; none for placeholders, fillers and rows out of range.
    std::optional<IconSnapshot> iconAt(int row) const;
    // The icon whose cell lies under a point of the grid's content (origin at the first cell).
    Q_INVOKABLE int rowAt(double x, double y) const;
    // The row of the icon with that id; -1 when this page does not show it.
    int rowOf(const std::string& id) const;
    // The icon this page shows with that id.
    std::optional<IconSnapshot> iconOf(const std::string& id) const;
    GridHitTest hitTest() const;

    // A cell's thumbnail frame in the grid's content.
    Q_INVOKABLE QRectF thumbFrame(int row) const;
    // The keyboard's focus came to the grid: with none of its icons selected, its first one is.
    Q_INVOKABLE void focusEntered();
    // A click on a cell: in checking mode toggles its check, else opens the icon, its flight
    // starting from the frame a mark recorded for it (see `marks`), or from none.
    Q_INVOKABLE void activate(int row);

    // The marks: the thumbnail frames of the hovered cell and of the lifted one (the icon open
    // in the detail view) as the grid's view shows them, with the icon's id, which the project
    // keeps for the icon's flight out of and back into its cell. They are recorded as soon as
    // the event at hand is handled. Frames are in the
    // coordinates of the grid's view, which fills the content column. The lifted cell's frame
    // is none while it is scrolled out of sight.
    using Mark = std::pair<std::string, CellFrame>;
    const std::optional<Mark>& hoverMark() const { return hoverMark_; }
    const std::optional<Mark>& liftedMark() const { return liftedMark_; }
    // The icon under the pointer: its cell's row and its id (none for none); set by the grid's
    // hover item. The page shows it only while that row still holds that icon.
    using Hover = std::pair<int, std::string>;
    void setHover(std::optional<Hover> hover);
    // The hovered icon's row; -1 without one, or while its cell holds another icon.
    int hoveredRow() const;
    QRectF washFrame() const;
    QRectF hoverCell() const;
    QString hoverTip() const;
    // Where the tooltip of `cell` (a cell of the grid's content) goes in a view showing the content
    // from `top` down, `width` by `height` points: under the cell, else over it (see GridSpot).
    Q_INVOKABLE QPointF tipPosition(const QRectF& cell, double tipWidth, double tipHeight, double top, double width,
                                    double height) const;
    // The row of the lifted icon when no mark holds a frame for it (-1 otherwise): the grid
    // scrolls it into sight as it comes back from under the detail view, so the flight home
    // finds its cell.
    Q_INVOKABLE int unmarkedLiftedRow() const;
    // The least scroll that shows `row` whole in the view now at `top`, `height` points tall,
    // that scrolls at most to `most`.
    Q_INVOKABLE double scrollTarget(int row, double top, double height, double most) const;
    Q_INVOKABLE QString tooltip(int row) const;
    // What a context menu acts on, taken when it opens: the icon it was opened on and, in
    // checking mode, the checked ids as they stood then (the batch acts on those, not on the
    // checks of the moment it is chosen from).
    struct MenuTarget {
        std::string icon;
        std::optional<std::set<std::string>> batch;
        bool operator==(const MenuTarget&) const = default;
    };
    // Fills `menuContent` with the context menu of a cell; false (no menu) for anything but an
    // icon. Choosing an item runs `run` with its action for what the menu was opened on; when
    // that is gone by then (the icon left the page, checking mode ended), `menuGone` closes the
    // menu and a choice does nothing: no action ever falls on the icon that took its cell.
    Q_INVOKABLE bool prepareMenu(int row);
    MenuContent* menuContent() { return &menuContent_; }
    QString menuIcon() const;
    const std::optional<MenuTarget>& menuTarget() const { return menuTarget_; }
    GridMenu::Context menuContext(const MenuTarget& target) const;
    // Runs a menu's action for `target`; nothing unless the menu for `target` offers it now.
    void run(GridMenu::Action action, const MenuTarget& target);
    // The pointer rests on a cell: the project warms its full-size image.
    Q_INVOKABLE void warm(int row);
    // The icons a drag from a cell carries, in grid order: the checked ones the page shows when
    // the cell is checked among two or more, else the cell's icon alone.
    std::vector<IconSnapshot> dragged(int row) const;
    // What the drag preview of a cell stacks: a cell checked among two or more counts every
    // checked id (also those this page does not show) and shows behind it the next two checked
    // icons of the page, in grid order, that have an image file; any other cell counts 1 and
    // shows nothing behind.
    IconDragPreview::Batch dragBatch(int row) const;
    // Drags the cell's icons out of the grid from `source` (see GridDragOut); returns at the drop.
    Q_INVOKABLE void drag(QQuickItem* source, int row);
    Q_INVOKABLE void clearFilter();
    // The part of the grid's content on screen (points from the first row's top): the
    // thumbnails of the rows just past it are loaded ahead.
    Q_INVOKABLE void visibleArea(double top, double height);
    const GridPrefetcher& prefetcher() const { return prefetch_; }

signals:
    void projectChanged();
    void layoutChanged();
    void cellsChanged();
    void selectionChanged();
    void selectionRingChanged();
    // The project selected another icon that this page shows: the view scrolls to it.
    void followSelection();
    // The keys moved the selection to an icon of this page: the grid takes the keyboard's focus.
    void focusAsked();
    // The cells are about to be put in another order (a new sort or filter), and now are: the
    // view keeps its place, as many rows down from the first as before.
    void rearranging();
    void rearranged();
    void hoverChanged();
    void menuChanged();
    // What the open menu was opened on is gone: the view closes the menu.
    void menuGone();

private:
    QObject* projectObject() const;
    void setProjectObject(QObject* project);
    QObject* cellsObject() { return &cells_; }
    void relayout();
    void rebuild();
    GridPrefetcher::Plan plan() const;
    GridCell::Mode modeOf(const IconSnapshot& icon) const;
    void open(const IconSnapshot& icon);
    void checkMenu();
    // The icons the project shows (on this page) among `ids`, in grid order.
    std::vector<IconSnapshot> shownOf(const std::set<std::string>& ids) const;
    void recordMarks();
    void marksSoon();
    void selected();

    QPointer<ProjectModel> project_;
    double width_ = 0;
    double scale_ = 1;
    GridMetrics metrics_;
    IconGridModel cells_;
    MenuContent menuContent_;
    std::optional<MenuTarget> menuTarget_;
    std::vector<IconSnapshot> icons_;
    // The icons' cells as the arrangement they were made from gave them (nothing busy, checked
    // or lifted): opening an icon and going back changes none of them, so they are not made again.
    struct IconCells {
        std::uint64_t arrangement = 0;
        int pixels = 0;
        std::vector<GridCell> cells;
    };
    std::optional<IconCells> iconCells_;
    int lead_ = 0;
    QString shows_ = QStringLiteral("empty");
    QString emptyText_;
    std::vector<QMetaObject::Connection> connections_;
    GridPrefetcher prefetch_;
    double viewTop_ = 0;
    double viewHeight_ = 0;
    std::optional<Hover> hover_;
    std::string lifted_;
    std::optional<Mark> hoverMark_;
    std::optional<Mark> liftedMark_;
    int selectedRow_ = -1;
    std::optional<std::string> selection_;
    bool follow_ = false;
    // The sort and filter of the last arrangement.
    std::optional<std::pair<IconSort, IconFilter>> arranged_;
    bool marksDue_ = false;
};

} // namespace korvanta::app
