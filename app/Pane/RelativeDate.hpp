#pragma once

#include <string>

#include <QLocale>

#include "core/Base/StateCoding.hpp"

namespace korvanta::app {

// A date said relative to now in words, in the locale's long style with its named forms
// ("yesterday", "last week", "3 hours ago", "in 2 days", "now"). The unit is the largest one
// the distance fills at least once: seconds, minutes, hours, days, weeks (from 7 days), months
// (from 30 days) and years (from 365 days), counted whole towards zero.
class RelativeDate {
public:
    RelativeDate() = delete;

    enum class Unit { second, minute, hour, day, week, month, year };
    struct Distance {
        Unit unit;
        // Negative in the past.
        long long count;
        bool operator==(const Distance&) const = default;
    };

    static Distance distance(Date then, Date now);
    static std::string text(Date then, Date now, const QLocale& locale = QLocale());
};

} // namespace korvanta::app
