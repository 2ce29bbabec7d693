#include "app/Onboarding/Entrance.hpp"

namespace korvanta::app {

double Entrance::scale(Style style, bool revealed, bool reduceMotion) {
    if (shown(revealed, reduceMotion)) {
        return 1;
    }
    switch (style) {
    case Style::fade:
        return 1;
    case Style::settle:
        return 0.98;
    case Style::pop:
        return 0.92;
    case Style::sent:
        return 0.9;
    }
    return 1;
}

} // namespace korvanta::app
