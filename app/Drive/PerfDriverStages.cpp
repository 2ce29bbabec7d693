// The performance drive's stages: the scroll stage and its passes (by position or by wheel
// events), the open stage, the grid geometry it computes and the hover check.
#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWheelEvent>

#include "app/Base/SceneHit.hpp"
#include "app/Drive/PerfDriver.hpp"
#include "app/Drive/PerfGeometry.hpp"
#include "app/Library/GridHover.hpp"
#include "app/Library/IconGridPage.hpp"
#include "app/Project/ProjectModel.hpp"

namespace korvanta::app {

namespace {

std::string number(double value, int decimals) { return PerfLine::fixed(value, decimals); }

Qt::ScrollPhase phaseOf(PerfWheel::Phase phase) {
    switch (phase) {
    case PerfWheel::Phase::began:
        return Qt::ScrollBegin;
    case PerfWheel::Phase::changed:
        return Qt::ScrollUpdate;
    case PerfWheel::Phase::ended:
        return Qt::ScrollEnd;
    case PerfWheel::Phase::none:
        break;
    }
    return Qt::NoScrollPhase;
}

} // namespace

// The grid's scroll view --------------------------------------------------------------------------

double PerfDriver::flickNumber(const char* name) const {
    return flick_ ? flick_->property(name).toDouble() : 0;
}

double PerfDriver::contentY() const { return flickNumber("contentY"); }

void PerfDriver::setContentY(double y) {
    if (flick_) {
        flick_->setProperty("contentY", y);
    }
}

// How far the content is scrolled: its first row's distance above the view's top.
double PerfDriver::contentTop() const {
    // Mapping the content's origin into the view gives the real offset: content shifted up by 240
    // maps to y = -240 and yields 240. Without a content item, contentY stands in.
    auto* content = flick_ ? flick_->property("contentItem").value<QQuickItem*>() : nullptr;
    if (content == nullptr) {
        return contentY();
    }
    return -flick_->mapFromItem(content, QPointF(0, 0)).y();
}

GridHover* PerfDriver::hover() const {
    if (!flick_) {
        return nullptr;
    }
    // findChildren follows object ownership while isAncestorOf follows the visual tree; an item
    // owned by the view but shown outside it is passed over.
    for (GridHover* found : flick_->findChildren<GridHover*>()) {
        if (flick_->isAncestorOf(found)) {
            return found;
        }
    }
    return nullptr;
}

void PerfDriver::rest(const std::optional<QPointF>& scene) {
    if (GridHover* grid = hover()) {
        grid->setRestingPointer(scene);
    }
}

// Scroll stage ------------------------------------------------------------------------------------

void PerfDriver::scrollStage(const std::string& name, Next done) {
    // Each way out of a stage has to call done, since chain waits for it before the next step.
    if (!flick_) {
        done();
        return;
    }
    const auto range = PerfGeometry::range(flickNumber("originY"), flickNumber("contentHeight"), flick_->height(),
                                           flickNumber("topMargin"), flickNumber("bottomMargin"));
    // The stage starts at the top whatever the position was before, so the pass down covers the
    // whole range.
    setContentY(range.top);
    if (hovering_) {
        restingPoint_ = flick_->mapToScene(QPointF(flick_->width() / 2, flick_->height() / 2));
        rest(restingPoint_);
    }
    // The jump to the top gets 300 ms to be drawn before the drive is measured. From here the
    // stage is one nest of callbacks: pass down, settle, pass up, settle, then the closing lines.
    after(300, [this, name, range, done = std::move(done)]() mutable {
        GridHover* grid = hover();
        // The hover item's change count before the passes; the hover line reports the difference,
        // so changes caused by placing the pointer are left out.
        const int noted = grid != nullptr ? grid->changes() : 0;
        // Index, start time and stage name are set before the first pass, because tick writes them
        // into each long frame's line.
        ++driveIndex_;
        driveStart_ = now();
        drive_ = Perf::begin("drive");
        driving(true);
        stage(name + "-down");
        // A wheel pass is over once its last event is sent, when the view may still be moving, so
        // its position is read 100 ms later. A pass by position sets contentY itself and needs no
        // such wait.
        const int settle = wheelMode_ ? 100 : 0;
        scrollPass(range.bottom, [this, name, range, settle, noted, done = std::move(done)]() mutable {
            after(settle, [this, name, range, settle, noted, done = std::move(done)]() mutable {
                const double down = contentY();
                // The distance is the planned range for both directions, while "to" is where the
                // view really ended, so in wheel mode the two may not agree.
                const std::string distance = number(range.bottom - range.top, 0);
                say("scrolled from=" + number(range.top, 0) + " to=" + number(down, 0) + " distance=" + distance);
                stage(name + "-up");
                scrollPass(range.top, [this, name, settle, noted, down, distance, done = std::move(done)]() mutable {
                    after(settle, [this, name, noted, down, distance, done = std::move(done)]() mutable {
                        say("scrolled from=" + number(down, 0) + " to=" + number(contentY(), 0) + " distance=" + distance);
                        if (wheelMode_) {
                            say("wheel events=" + std::to_string(wheelEvents_) +
                                " phases=" + (wheel_.plain() ? "no" : "yes"));
                        }
                        if (restingPoint_) {
                            GridHover* grid = hover();
                            const int changes = grid != nullptr ? grid->changes() - noted : 0;
                            say("hover events=" + std::to_string(changes) + " at=" + number(restingPoint_->x(), 0) +
                                "," + number(restingPoint_->y(), 0));
                        }
                        stage(name + "-end");
                        Perf::end("drive", drive_);
                        driving(false);
                        // The pointer is taken away after the count was read and the stretch
                        // closed, so a change it causes enters neither figure.
                        if (restingPoint_) {
                            restingPoint_.reset();
                            rest(std::nullopt);
                        }
                        after(300, std::move(done));
                    });
                });
            });
        });
    });
}

// Only sets the pass up: the motion comes from step on the following frames, and done is called by
// passOver, on arrival or on timeout. There is room for one pass at a time, as a new one replaces
// pass_ and passDone_.
void PerfDriver::scrollPass(double target, Next done) {
    if (!flick_) {
        done();
        return;
    }
    pass_.emplace(contentY(), target);
    wheel_.newPass();
    passDone_ = std::move(done);
    // The limit grows with the distance still to go, so it is computed from the present position
    // and not from the whole range.
    passGuard_.start(passLimitFor(std::abs(target - contentY())));
}

void PerfDriver::step(double frameTime) {
    // tick calls this on each counted frame, also during the waits between passes, when there is
    // nothing to move.
    if (!pass_) {
        return;
    }
    const PerfPass::Step moved = pass_->advance(frameTime);
    if (!moved.moving) {
        return;
    }
    // By position, the pass's absolute place is written, so a late frame simply lands further
    // along. By wheel, only this frame's movement is sent and the view does the scrolling itself.
    if (!wheelMode_) {
        setContentY(pass_->position());
    } else {
        wheelStep(moved.move, moved.flick);
    }
    if (moved.arrived) {
        passOver();
    }
}

void PerfDriver::passOver() {
    if (wheelMode_) {
        // If the wheel has a closing event to give, it is sent here, before done can lead to the
        // next pass.
        if (const auto ended = wheel_.end()) {
            post(*ended);
        }
    }
    pass_.reset();
    passGuard_.stop();
    // Emptied before the call, because done may start another pass that stores its own callback;
    // clearing afterwards would wipe that one out and stall the run.
    if (Next done = std::exchange(passDone_, nullptr)) {
        done();
    }
}

void PerfDriver::wheelStep(double move, long flick) {
    for (const PerfWheel::Event& event : wheel_.step(move, flick)) {
        post(event);
    }
    // Checked after the sends, because it is given the event count and the position they led to.
    if (flick_ && wheel_.check(wheelEvents_, contentY())) {
        say("wheel phased events did not move the scroll view; plain deltas from here");
    }
}

// Wheel events go through the window's own delivery, at the centre of the grid's view, as the
// window system would hand them over; nothing is posted to the system.
void PerfDriver::post(const PerfWheel::Event& event) {
    if (!flick_ || !window_) {
        return;
    }
    const QPointF scene = flick_->mapToScene(QPointF(flick_->width() / 2, flick_->height() / 2));
    const QPointF global = window_->mapToGlobal(scene);
    const QPoint delta(0, event.delta);
    QWheelEvent wheel(scene, global, delta, delta, Qt::NoButton, Qt::NoModifier, phaseOf(event.phase), false,
                      Qt::MouseEventSynthesizedByApplication);
    // sendEvent delivers before it returns, so wheelStep can read contentY right after the event.
    QCoreApplication::sendEvent(window_, &wheel);
    ++wheelEvents_;
}

// Open stage --------------------------------------------------------------------------------------

void PerfDriver::openStage(const std::string& name, Next done) {
    if (!flick_ || !model_) {
        done();
        return;
    }
    const auto range = PerfGeometry::range(flickNumber("originY"), flickNumber("contentHeight"), flick_->height(),
                                           flickNumber("topMargin"), flickNumber("bottomMargin"));
    setContentY(range.top);
    // Half a second for the jump to the top to be drawn before the drive starts; the grid and the
    // model may go away in that time, so the model is tested again below.
    after(500, [this, name, done = std::move(done)]() mutable {
        ++driveIndex_;
        driveStart_ = now();
        drive_ = Perf::begin("drive");
        driving(true);
        stage(name);
        std::vector<IconSnapshot> icons;
        if (model_) {
            const auto& shown = model_->shownIcons();
            // Copies of the first ten icons at most, so the list stays the same for the whole
            // stage even if the model's own changes while icons are opened and closed.
            icons.assign(shown.begin(), shown.begin() + static_cast<long>(std::min<std::size_t>(shown.size(), 10)));
        }
        std::vector<Step> opens;
        for (std::size_t i = 0; i < icons.size(); ++i) {
            opens.push_back([this, i, icon = icons[i]](Next next) { openOne(static_cast<long>(i), icon, std::move(next)); });
        }
        // The first icon is opened a second time at the end: with 3 icons the positions are 0, 1,
        // 2, 0, and with ten or more there are eleven opens. With no icons chain gets an empty
        // list and ends the stage at once.
        if (!icons.empty()) {
            opens.push_back([this, icon = icons.front()](Next next) { openOne(0, icon, std::move(next)); });
        }
        chain(std::move(opens), [this, name, done = std::move(done)]() mutable {
            stage(name + "-end");
            Perf::end("drive", drive_);
            driving(false);
            if (hovering_) {
                rest(std::nullopt);
            }
            done();
        });
    });
}

// Opens one icon and comes back: 1200 ms in the detail view and 800 ms after leaving it, with 300
// ms before that when the pointer first rests on the cell. A position whose frame cannot be
// computed is skipped without an error line.
void PerfDriver::openOne(long position, const IconSnapshot& icon, Next next) {
    // Has to come first, as it may scroll the row into view; checkHover and cellCenter then work
    // from the scrolled position.
    const auto frame = thumbFrame(position);
    if (!frame || !model_) {
        next();
        return;
    }
    checkHover(position, icon);
    auto opening = [this, position, icon, frame = *frame, next = std::move(next)]() mutable {
        if (!model_) {
            next();
            return;
        }
        // Taken before the opening, so the line written 1200 ms later still carries the moment the
        // icon was opened.
        const double at = now();
        model_->open(icon, CellFrame{frame.x(), frame.y(), frame.width(), frame.height()});
        after(1200, [this, position, icon, frame, at, next = std::move(next)]() mutable {
            // Written before going back, so the reported frame comes from the page's marks while
            // the icon is still open. The frame itself is the one handed to open, not computed
            // anew.
            say("open " + std::to_string(position) + " " + icon.id + " frame=" + number(frame.x(), 2) + "," +
                number(frame.y(), 2) + "," + number(frame.width(), 2) + " reported=" + reportedFrame(icon.id) +
                " t=" + number(at - began_, 2));
            if (model_) {
                model_->back();
            }
            after(800, std::move(next));
        });
    };
    const auto centre = hovering_ ? cellCenter(position) : std::nullopt;
    if (centre) {
        rest(centre);
        after(300, std::move(opening));
    } else {
        opening();
    }
}

std::string PerfDriver::reportedFrame(const std::string& id) const {
    GridHover* grid = hover();
    IconGridPage* page = grid != nullptr ? grid->page() : nullptr;
    if (page == nullptr) {
        return "none";
    }
    std::optional<CellFrame> frame;
    // A mark counts only when it belongs to this icon. The hover mark is preferred, and the lifted
    // mark is consulted when the hover mark is absent or belongs to another icon.
    if (page->hoverMark() && page->hoverMark()->first == id) {
        frame = page->hoverMark()->second;
    } else if (page->liftedMark() && page->liftedMark()->first == id) {
        frame = page->liftedMark()->second;
    }
    if (!frame) {
        return "none";
    }
    return number(frame->x, 2) + "," + number(frame->y, 2) + "," + number(frame->width, 2);
}

// Geometry ----------------------------------------------------------------------------------------

std::optional<QRectF> PerfDriver::thumbFrame(long position) {
    if (!flick_ || !model_) {
        return std::nullopt;
    }
    auto* content = flick_->property("contentItem").value<QQuickItem*>();
    if (content == nullptr) {
        return std::nullopt;
    }
    const PerfGeometry geometry{flick_->width(), std::max(model_->gridColumns(), 1L), model_->gridLayout().names};
    // The row's target is compared with contentTop, whose zero may differ from contentY's, so only
    // the difference is applied: target 900 with contentTop 600 and contentY 580 sets 880. The
    // clamp keeps the result within the scroll range.
    if (const auto row = geometry.rowScroll(position, contentTop(), flick_->height())) {
        const auto range = PerfGeometry::range(flickNumber("originY"), flickNumber("contentHeight"), flick_->height(),
                                               flickNumber("topMargin"), flickNumber("bottomMargin"));
        setContentY(std::clamp(contentY() + (*row - contentTop()), range.top, range.bottom));
    }
    const double left = flick_->mapFromItem(content, QPointF(0, 0)).x();
    // contentTop is read again here, after the possible scroll, so the frame matches the new
    // position. The shift by left adds the content's sideways offset within the view.
    return geometry.thumbFrame(position, contentTop()).translated(left, 0);
}

std::optional<QPointF> PerfDriver::cellCenter(long position) {
    if (!flick_ || !model_) {
        return std::nullopt;
    }
    auto* content = flick_->property("contentItem").value<QQuickItem*>();
    if (content == nullptr) {
        return std::nullopt;
    }
    const PerfGeometry geometry{flick_->width(), std::max(model_->gridColumns(), 1L), model_->gridLayout().names};
    // In scene coordinates, unlike thumbFrame, because the resting pointer and the hit test take
    // scene points. It is mapped through the content item, so it holds only for the current scroll
    // position.
    return content->mapToScene(geometry.cellCenter(position));
}

// Asks two sides about the cell's centre: which icon the hover item finds there, and which item
// lies on top in the window. A MISMATCH is written to the log only; it does not fail the run.
void PerfDriver::checkHover(long position, const IconSnapshot& icon) {
    if (!flick_ || !window_) {
        return;
    }
    const auto centre = cellCenter(position);
    if (!centre) {
        return;
    }
    GridHover* grid = hover();
    const auto spot = grid != nullptr ? grid->spotAt(*centre) : std::nullopt;
    QQuickItem* hit = SceneHit::topItemAt(window_->contentItem(), *centre);
    // The view itself is compared separately, since isAncestorOf is false for an item and itself.
    const bool inScroll = hit != nullptr && (hit == flick_.data() || flick_->isAncestorOf(hit));
    say("hover " + std::to_string(position) + " " + (spot && *spot == icon.id ? "ok" : "MISMATCH") +
        " spot=" + spot.value_or("none") + " hit=" + (hit != nullptr ? hit->metaObject()->className() : "none") +
        " in-scroll=" + (inScroll ? "yes" : "no"));
}

} // namespace korvanta::app
