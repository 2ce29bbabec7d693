#pragma once

namespace korvanta::app {

// How visible a view bound to one carousel slot is for the carousel's offset: fully at rest on
// its slot, fading linearly to nothing `reach`ths of a slot away (an inverted view the other way
// round). An inactive bound always gives 1.
struct ScrollBound {
    double offset = 0;
    double margin = 0;
    double slotHeight = 1;
    long index = 0;
    bool inverted = false;
    double reach = 8;
    bool active = true;

    double opacity() const;
};

} // namespace korvanta::app
