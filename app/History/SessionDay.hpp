#pragma once

#include <optional>
#include <string>

#include <unicode/calendar.h>
#include <unicode/locid.h>

#include "core/Base/StateCoding.hpp"

namespace korvanta::app {

// The day section a past session is listed under, in the order the sections show, and the time
// text each section gives its sessions. Days are the calendar's (its time zone's) days.
enum class SessionDay { today, yesterday, earlier };

class SessionDays {
public:
    SessionDays() = delete;

    // Today and yesterday by the calendar; a missing date (a gone session) and any other date,
    // a later one included, are earlier.
    static SessionDay day(const std::optional<Date>& date, Date now, const icu::Calendar& calendar);
    // "Today", "Yesterday" or "Earlier".
    static std::string title(SessionDay day);
    // Yesterday: the time of day in the locale's short style. Today and earlier: the date
    // relative to now (`RelativeDate`), named where the language has a name for it
    // ("yesterday", "last week"), else an amount with its unit ("3 hours ago").
    static std::string time(SessionDay day, Date date, Date now, const icu::Calendar& calendar,
                            const icu::Locale& locale);
};

} // namespace korvanta::app
