#pragma once

#include <optional>

namespace korvanta::app {

// Keeps a transcript's list at its end while rows arrive or grow, until the user scrolls away.
// Dragging, flicking and the wheel stop following; coming to rest within 40 pixels of the end,
// sending a turn or the transcript coming on screen follow again. Geometry is a list view's:
// the content's top (originY), its height, the view's height, the content offset (contentY)
// and the margins the view keeps above and below its content.
class EndPin {
public:
    struct Geometry {
        double contentY = 0;
        double originY = 0;
        double contentHeight = 0;
        double height = 0;
        double topMargin = 0;
        double bottomMargin = 0;
        bool operator==(const Geometry&) const = default;
    };

    // A resting list follows again when its visible bottom is this close to the end.
    static constexpr double restReach = 40;
    // Scrolls smaller than this are not made.
    static constexpr double deadBand = 0.5;
    // The wheel has stopped when no wheel event came for this long (milliseconds).
    static constexpr int wheelIdleMs = 150;

    bool following() const { return following_; }

    // The content offset of the list's end, its bottom margin included (its top, above the top
    // margin, when the content is shorter than the view).
    static double end(const Geometry& at);

    // On every change of the content's or the view's size: the offset to scroll to when
    // following and the end is more than the dead band away; nothing otherwise.
    std::optional<double> follow(const Geometry& at) const;
    // The user drags, flicks or turns the wheel.
    void moved() { following_ = false; }
    // The list came to rest: follows again when the visible bottom is within reach of the end;
    // the offset to scroll to then, as `follow` gives it.
    std::optional<double> rested(const Geometry& at);
    // The user sent a turn, or the transcript came on screen: follow again.
    std::optional<double> jump(const Geometry& at);

    // A list that shows no row although its content is taller than the view by more than a
    // pixel has not laid its rows out: it wants a nudge.
    static bool blank(const Geometry& at, bool anyRowShown);
    // The nudge: one pixel up, or down at the top of the content.
    static double nudged(const Geometry& at);

private:
    bool following_ = true;
};

} // namespace korvanta::app
