#pragma once

namespace korvanta::app {

// How one element of a walkthrough page enters: after its step is revealed it waits the step's
// hold plus its own delay, then fades in (and by its style grows) on an ease-out curve. Under
// reduce motion it shows at once.
struct Entrance {
    enum class Style { fade, settle, pop, sent };
    static constexpr double duration = 0.32;

    // Seconds from the step's reveal to the start of the element's entrance.
    static double start(double hold, double delay) { return hold + delay; }
    static bool shown(bool revealed, bool reduceMotion) { return revealed || reduceMotion; }
    static double opacity(bool revealed, bool reduceMotion) { return shown(revealed, reduceMotion) ? 1 : 0; }
    // The scale while hidden and when shown; `sent` grows from its bottom trailing corner, the
    // others from their centre.
    static double scale(Style style, bool revealed, bool reduceMotion);
    static bool anchoredBottomTrailing(Style style) { return style == Style::sent; }
    // How far the element has entered `seconds` after its step's reveal, 0 to 1: nothing until
    // its start, then over `duration` on an ease-out curve (the cubic Bézier 0, 0, 0.58, 1).
    static double progress(double seconds, double hold, double delay);
};

} // namespace korvanta::app
