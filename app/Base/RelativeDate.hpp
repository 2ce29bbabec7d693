#pragma once

#include <memory>
#include <string>

#include <unicode/calendar.h>
#include <unicode/locid.h>

#include "core/Base/StateCoding.hpp"

namespace korvanta::app {

// A date said relative to now in words, in the locale's long style with its named forms
// ("yesterday", "last week", "3 hours ago", "in 2 days", "now"). The unit is the largest one of
// year, month, week, day, hour, minute and second in which the two instants differ, counted on
// the calendar (in its time zone, so a day across a change of the clocks is still a day), and
// the count is the whole number of that unit between them; "now" when they differ by less than
// a second.
class RelativeDate {
public:
    RelativeDate() = delete;

    enum class Unit { second, minute, hour, day, week, month, year };
    struct Distance {
        Unit unit;
        // Negative in the past; 0 (in seconds) for now.
        long long count;
        bool operator==(const Distance&) const = default;
    };

    static Distance distance(Date then, Date now, const icu::Calendar& calendar);
    // Empty only when ICU's data cannot be loaded.
    static std::string text(Date then, Date now, const icu::Calendar& calendar, const icu::Locale& locale);
    // In the user's calendar and time zone and ICU's default locale (the one locale source of
    // every date text: the environment's LANG and its kin).
    static std::string text(Date then, Date now);
    // The user's calendar: ICU's default time zone and locale.
    static std::unique_ptr<icu::Calendar> userCalendar();
};

} // namespace korvanta::app
