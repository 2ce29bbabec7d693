#include "app/Library/GridHover.hpp"

#include <algorithm>
#include <utility>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QStyleHints>

#include "app/Base/Perf.hpp"
#include "app/Base/SceneHit.hpp"
#include "app/Library/IconGridPage.hpp"

namespace korvanta::app {

namespace {

// True while a pop-up is open in the window.
bool popupsOpen(QQuickWindow* window) {
    QQuickItem* root = window->contentItem() ? window->contentItem()->parentItem() : nullptr;
    if (!root) {
        return false;
    }
    const auto layers = root->childItems();
    return std::any_of(layers.begin(), layers.end(),
                       [](const QQuickItem* item) { return SceneHit::isPopupLayer(item) && item->isVisible(); });
}

} // namespace

GridHover::GridHover(QQuickItem* parent) : QQuickItem(parent) {
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::NoButton);
    settle_.setSingleShot(true);
    settle_.setInterval(settle);
    connect(&settle_, &QTimer::timeout, this, &GridHover::settled);
    sinceScroll_.start();
}

GridHover::~GridHover() {
    if (window_) {
        window_->removeEventFilter(this);
    }
}

QObject* GridHover::pageObject() const { return page_.data(); }

void GridHover::setPageObject(QObject* page) {
    auto* grid = qobject_cast<IconGridPage*>(page);
    if (grid == page_) {
        return;
    }
    disconnect(cellsLink_);
    disconnect(layoutLink_);
    if (page_) {
        page_->setHover(std::nullopt);
    }
    page_ = grid;
    if (page_) {
        page_->setHover(held());
        // The cells changed under the pointer: the spot is found again, so it names the icon
        // now there.
        cellsLink_ = connect(page_, &IconGridPage::cellsChanged, this, &GridHover::refresh);
        layoutLink_ = connect(page_, &IconGridPage::layoutChanged, this, &GridHover::refresh);
    }
    emit pageChanged();
    refresh();
}

void GridHover::setActive(bool active) {
    if (active == active_) {
        return;
    }
    active_ = active;
    emit activeChanged();
    refresh();
}

int GridHover::rowAtScene(QPointF scene) const {
    if (!page_ || !active_) {
        return -1;
    }
    const QPointF local = mapFromScene(scene);
    // Only the part of the content the grid shows counts.
    if (QQuickItem* view = parentItem() ? parentItem()->parentItem() : nullptr) {
        if (!view->contains(view->mapFromScene(scene))) {
            return -1;
        }
    }
    return page_->rowAt(local.x(), local.y());
}

std::optional<IconGridPage::Hover> GridHover::held() const {
    if (!spot_) {
        return std::nullopt;
    }
    return IconGridPage::Hover{spot_->row, spot_->id};
}

std::optional<GridHover::Spot> GridHover::spotAtScene(QPointF scene) const {
    const int row = rowAtScene(scene);
    if (row < 0 || !page_) {
        return std::nullopt;
    }
    const auto icon = page_->iconAt(row);
    if (!icon) {
        return std::nullopt;
    }
    return Spot{icon->id, row};
}

void GridHover::setSpot(std::optional<Spot> spot) {
    if (spot == spot_) {
        return;
    }
    spot_ = std::move(spot);
    ++changes_;
    Perf::event("hover");
    if (page_) {
        page_->setHover(held());
    }
    emit spotChanged();
    // Every change of the spot starts the wait again.
    settle_.stop();
    if (spot_) {
        settle_.start(settle);
    }
}

void GridHover::settled() {
    if (!spot_ || !page_) {
        return;
    }
    const auto elapsed = std::chrono::milliseconds(sinceScroll_.elapsed());
    if (elapsed < settle) {
        settle_.start(settle - elapsed);
        return;
    }
    // Only the icon the spot names: a cell that holds another icon by now warms nothing.
    const auto icon = page_->iconAt(spot_->row);
    if (icon && icon->id == spot_->id) {
        page_->warm(spot_->row);
    }
}

void GridHover::scrolled() {
    sinceScroll_.restart();
    refresh();
}

void GridHover::refresh() {
    if (resting_) {
        setSpot(spotAtScene(*resting_));
        return;
    }
    setSpot(inside_ ? spotAtScene(lastScene_) : std::nullopt);
}

void GridHover::setRestingPointer(const std::optional<QPointF>& scene) {
    resting_ = scene;
    if (!resting_) {
        inside_ = false;
    }
    refresh();
}

std::optional<std::string> GridHover::spotAt(QPointF scene) const {
    auto spot = spotAtScene(scene);
    if (!spot) {
        return std::nullopt;
    }
    return std::move(spot->id);
}

void GridHover::hoverEnterEvent(QHoverEvent* event) {
    inside_ = true;
    lastScene_ = mapToScene(event->position());
    refresh();
}

void GridHover::hoverMoveEvent(QHoverEvent* event) {
    inside_ = true;
    lastScene_ = mapToScene(event->position());
    refresh();
}

void GridHover::hoverLeaveEvent(QHoverEvent*) {
    inside_ = false;
    refresh();
}

void GridHover::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemSceneChange) {
        if (window_) {
            window_->removeEventFilter(this);
        }
        window_ = data.window;
        if (window_) {
            window_->installEventFilter(this);
        } else {
            inside_ = false;
            setSpot(std::nullopt);
        }
    }
    QQuickItem::itemChange(change, data);
}

bool GridHover::coversGrid(QPointF scene) const {
    if (!window_ || !isVisible()) {
        return false;
    }
    return SceneHit::topItemAt(window_->contentItem(), scene) == this;
}

bool GridHover::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || !page_ || !active_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        const QPointF scene = press->scenePosition();
        if (!coversGrid(scene)) {
            pressIcon_.clear();
            return false;
        }
        lastScene_ = scene;
        inside_ = true;
        const auto spot = spotAtScene(scene);
        setSpot(spot);
        const int row = spot ? spot->row : -1;
        if (press->button() == Qt::RightButton) {
            // With a pop-up open (an icon's tooltip, another menu) the press goes on, so that
            // whatever a press outside closes is closed, and the menu opens after it; the cells
            // take no right button either way.
            const bool popups = popupsOpen(window_);
            if (row >= 0) {
                const QPointF local = mapFromScene(scene);
                if (popups) {
                    QMetaObject::invokeMethod(
                        this,
                        [this, id = spot->id, local] {
                            if (const int now = page_ ? page_->rowOf(id) : -1; now >= 0) {
                                emit menuRequested(now, local.x(), local.y());
                            }
                        },
                        Qt::QueuedConnection);
                } else {
                    emit menuRequested(row, local.x(), local.y());
                }
            }
            // Empty grid space takes no context click.
            return !popups;
        }
        pressIcon_ = press->button() == Qt::LeftButton && spot ? spot->id : std::string();
        pressScene_ = scene;
        return false;
    }
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        if (pressIcon_.empty() || !(move->buttons() & Qt::LeftButton)) {
            return false;
        }
        if ((move->scenePosition() - pressScene_).manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) {
            return false;
        }
        std::string id = std::exchange(pressIcon_, std::string());
        // The drag runs its own event loop: start it once this event is done, from the pressed
        // icon's cell wherever the cells have moved it by then.
        QMetaObject::invokeMethod(
            this,
            [this, id = std::move(id)] {
                if (const int row = page_ ? page_->rowOf(id) : -1; row >= 0) {
                    emit dragRequested(row);
                }
            },
            Qt::QueuedConnection);
        return true;
    }
    case QEvent::MouseButtonRelease:
        pressIcon_.clear();
        return false;
    default:
        return false;
    }
}

} // namespace korvanta::app
