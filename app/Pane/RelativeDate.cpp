/*
 * Turns the gap between two dates into a signed count of one unit, then lets ICU word it for the
 * locale. The count is plain arithmetic on seconds, without a calendar, so a "day" is 24 hours and
 * not a change of date.
 */
#include "app/Pane/RelativeDate.hpp"

#include <chrono>
#include <memory>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

namespace korvanta::app {

RelativeDate::Distance RelativeDate::distance(Date then, Date now) {
    // The cast cuts towards zero, so a gap under one second in either direction counts as 0.
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(then - now).count();
    const long long whole = seconds < 0 ? -seconds : seconds;
    const long long sign = seconds < 0 ? -1 : 1;
    constexpr long long minute = 60;
    constexpr long long hour = 60 * minute;
    constexpr long long day = 24 * hour;
    struct Step {
        Unit unit;
        long long size;
    };
    // Largest first; a month is 30 days and a year 365 for the choice of unit and the count.
    constexpr Step steps[] = {{Unit::year, 365 * day}, {Unit::month, 30 * day}, {Unit::week, 7 * day},
                              {Unit::day, day},        {Unit::hour, hour},      {Unit::minute, minute}};
    // Ten days ago is -864000 seconds: too small for a year or a month, but over the 604800 of a
    // week, so the result is week, -1.
    for (const auto& step : steps) {
        if (whole >= step.size) {
            return {step.unit, sign * (whole / step.size)};
        }
    }
    return {Unit::second, sign * whole};
}

namespace {

URelativeDateTimeUnit icuUnit(RelativeDate::Unit unit) {
    switch (unit) {
    case RelativeDate::Unit::second: return UDAT_REL_UNIT_SECOND;
    case RelativeDate::Unit::minute: return UDAT_REL_UNIT_MINUTE;
    case RelativeDate::Unit::hour: return UDAT_REL_UNIT_HOUR;
    case RelativeDate::Unit::day: return UDAT_REL_UNIT_DAY;
    case RelativeDate::Unit::week: return UDAT_REL_UNIT_WEEK;
    case RelativeDate::Unit::month: return UDAT_REL_UNIT_MONTH;
    case RelativeDate::Unit::year: return UDAT_REL_UNIT_YEAR;
    }
    return UDAT_REL_UNIT_SECOND;
}

} // namespace

std::string RelativeDate::text(Date then, Date now, const QLocale& locale) {
    const Distance near = distance(then, now);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where(locale.name().toStdString().c_str());
    // With no number format passed, ICU makes the locale's default one.
    icu::RelativeDateTimeFormatter formatter(where, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    // An unknown locale falls back to the root data; only a missing data file fails.
    if (U_FAILURE(status)) {
        return {};
    }
    icu::UnicodeString out;
    // This overload picks named forms where the locale has them, so day, -1 reads "yesterday" in
    // English; the sign alone tells past from future.
    formatter.format(static_cast<double>(near.count), icuUnit(near.unit), out, status);
    if (U_FAILURE(status)) {
        return {};
    }
    std::string text;
    return out.toUTF8String(text);
}

} // namespace korvanta::app
