#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include <QElapsedTimer>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QQuickItem>
#include <QTimer>

namespace korvanta::app {

class IconGridPage;

// The pointer over one library grid: one item laid over the grid's cells (it draws nothing and
// takes no clicks) that finds the icon under the pointer by arithmetic and holds it as its spot
// (the icon's id and its cell's row; `row` -1 for none), asks the project to warm that icon's
// full-size image once pointer and scroll have rested on it for 80 ms, and watches the window's
// mouse presses: a press sets the spot from where it happened before the grid sees it (the
// pointer may not have moved since a scroll); a right press on an icon asks for its menu
// (`menuRequested`), and a right press on empty grid space opens nothing and goes no further. A
// Ctrl+click is a plain click here.
//
// The spot follows the icon, not the cell: when the page's cells change under a still pointer
// (icons inserted, a new order) the spot is found again at once, so another icon now under the
// pointer is a new spot whose warming waits its own 80 ms. Each change of the spot is one "hover"
// performance event.
class GridHover : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QObject* page READ pageObject WRITE setPageObject NOTIFY pageChanged)
    Q_PROPERTY(int row READ row NOTIFY spotChanged)
    // The hovered icon's id; empty for none.
    Q_PROPERTY(QString iconID READ iconID NOTIFY spotChanged)
    // False while the grid lies under the icon detail view: then nothing hovers.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // Changes of the spot so far (for the benchmark and tests).
    Q_PROPERTY(int changes READ changes NOTIFY spotChanged)

public:
    // The hovered icon and the row of its cell (placeholder cells counted).
    struct Spot {
        std::string id;
        int row = -1;
        bool operator==(const Spot&) const = default;
    };

    explicit GridHover(QQuickItem* parent = nullptr);
    ~GridHover() override;

    static constexpr std::chrono::milliseconds settle{80};

    int row() const { return spot_ ? spot_->row : -1; }
    QString iconID() const { return spot_ ? QString::fromStdString(spot_->id) : QString(); }
    const std::optional<Spot>& spot() const { return spot_; }
    bool active() const { return active_; }
    void setActive(bool active);
    int changes() const { return changes_; }
    IconGridPage* page() const { return page_; }

    // The grid scrolled under the pointer: the row follows and warming waits again.
    Q_INVOKABLE void scrolled();
    // Finds the spot again at the last pointer position.
    Q_INVOKABLE void refresh();

    // A pointer that rests at a window point whatever the real pointer does (the performance
    // drive's); none gives the spot back to the real pointer, which is then taken as outside
    // until it moves. Refreshes the spot.
    void setRestingPointer(const std::optional<QPointF>& scene);
    const std::optional<QPointF>& restingPointer() const { return resting_; }
    // The id of the icon the hover logic finds at a window point; none over no icon.
    std::optional<std::string> spotAt(QPointF scene) const;

signals:
    void pageChanged();
    void spotChanged();
    void activeChanged();
    // A right press on the icon of `row`, at a point of this item. The row is the icon's as the
    // signal goes out: a request that waits for the event loop finds the pressed icon's row
    // again then, and goes nowhere when that icon has left the page.
    void menuRequested(int row, double x, double y);
    // A left press moved past the drag distance on the icon now in `row` (the same rule).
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
    void setSpot(std::optional<Spot> spot);
    int rowAtScene(QPointF scene) const;
    std::optional<Spot> spotAtScene(QPointF scene) const;
    // The spot as the page holds it.
    std::optional<std::pair<int, std::string>> held() const;
    bool coversGrid(QPointF scene) const;
    void settled();

    QPointer<IconGridPage> page_;
    QMetaObject::Connection cellsLink_;
    QMetaObject::Connection layoutLink_;
    QPointer<QQuickWindow> window_;
    std::optional<Spot> spot_;
    int changes_ = 0;
    bool active_ = true;
    bool inside_ = false;
    QPointF lastScene_;
    std::optional<QPointF> resting_;
    QTimer settle_;
    QElapsedTimer sinceScroll_;
    // The icon of a left press that may become a drag.
    std::string pressIcon_;
    QPointF pressScene_;
};

} // namespace korvanta::app
