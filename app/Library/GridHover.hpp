#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <QElapsedTimer>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>

namespace korvanta::app {

class IconGridPage;

// The pointer over one library grid: one item laid over the grid's cells (it draws nothing and
// takes no clicks) that finds the icon under the pointer by arithmetic (`row`, -1 for none), asks
// the project to warm that icon's full-size image once pointer and scroll have rested for 80 ms,
// and watches the window's mouse presses: a press sets the row from where it happened before the
// grid sees it (the pointer may not have moved since a scroll); a right press on an icon asks
// for its menu (`menuRequested`), and a right press on empty grid space opens nothing and goes
// no further. A Ctrl+click is a plain click here.
class GridHover : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QObject* page READ pageObject WRITE setPageObject NOTIFY pageChanged)
    Q_PROPERTY(int row READ row NOTIFY rowChanged)
    // False while the grid lies under the icon detail view: then nothing hovers.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // Changes of `row` so far (for the benchmark and tests).
    Q_PROPERTY(int changes READ changes NOTIFY rowChanged)

public:
    explicit GridHover(QQuickItem* parent = nullptr);
    ~GridHover() override;

    static constexpr std::chrono::milliseconds settle{80};

    int row() const { return row_; }
    bool active() const { return active_; }
    void setActive(bool active);
    int changes() const { return changes_; }
    IconGridPage* page() const { return page_; }

    // The grid scrolled under the pointer: the row follows and warming waits again.
    Q_INVOKABLE void scrolled();
    // Recomputes the row from the last pointer position.
    Q_INVOKABLE void refresh();

    // A pointer that rests at a window point whatever the real pointer does (the performance
    // drive's); none gives the row back to the real pointer, which is then taken as outside
    // until it moves. Refreshes the row.
    void setRestingPointer(const std::optional<QPointF>& scene);
    const std::optional<QPointF>& restingPointer() const { return resting_; }
    // The id of the icon the hover logic finds at a window point; none over no icon.
    std::optional<std::string> spotAt(QPointF scene) const;

signals:
    void pageChanged();
    void rowChanged();
    void activeChanged();
    // A right press on the icon of `row`, at a point of this item.
    void menuRequested(int row, double x, double y);
    // A left press moved past the drag distance on the icon of `row`.
    void dragRequested(int row);

protected:
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QObject* pageObject() const;
    void setPageObject(QObject* page);
    void setRow(int row);
    int rowAtScene(QPointF scene) const;
    bool coversGrid(QPointF scene) const;
    void settled();

    QPointer<IconGridPage> page_;
    QPointer<QQuickWindow> window_;
    int row_ = -1;
    int changes_ = 0;
    bool active_ = true;
    bool inside_ = false;
    QPointF lastScene_;
    std::optional<QPointF> resting_;
    QTimer settle_;
    QElapsedTimer sinceScroll_;
    // A left press that may become a drag.
    int pressRow_ = -1;
    QPointF pressScene_;
};

} // namespace korvanta::app
