/*
 * Turns two instants into a phrase in two stages: distance finds the largest calendar unit in
 * which they differ, with a signed count, and text hands that pair to ICU's relative formatter.
 * The shorter text first builds the user's calendar and then takes the same path. An ICU failure
 * in the formatter or in making the calendar gives an empty string, while one in the calendar
 * arithmetic reads as a distance of zero seconds.
 */
#include "app/Base/RelativeDate.hpp"

#include <array>
#include <chrono>

#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

namespace korvanta::app {

namespace {

// ICU takes milliseconds as a double, so finer parts of the date are cut off here.
UDate toUDate(Date date) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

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

// With then 26 hours before now, the year, month and week steps give 0 and the day step gives -1:
// the result is {day, -1} and the 2 hours left over are dropped.
RelativeDate::Distance RelativeDate::distance(Date then, Date now, const icu::Calendar& calendar) {
    struct Step {
        UCalendarDateFields field;
        Unit unit;
    };
    // Largest first. Each difference moves the working calendar on by that many units, so the
    // next, smaller unit counts only what is left.
    constexpr std::array<Step, 7> steps{{{UCAL_YEAR, Unit::year},
                                         {UCAL_MONTH, Unit::month},
                                         {UCAL_WEEK_OF_YEAR, Unit::week},
                                         {UCAL_DATE, Unit::day},
                                         {UCAL_HOUR_OF_DAY, Unit::hour},
                                         {UCAL_MINUTE, Unit::minute},
                                         {UCAL_SECOND, Unit::second}}};
    // setTime and fieldDifference both change the calendar, so they work on a clone and the
    // caller's stays as it was.
    std::unique_ptr<icu::Calendar> working(calendar.clone());
    UErrorCode status = U_ZERO_ERROR;
    working->setTime(toUDate(now), status);
    const UDate target = toUDate(then);
    for (const auto& step : steps) {
        const int32_t difference = working->fieldDifference(target, step.field, status);
        if (U_FAILURE(status)) {
            break;
        }
        if (difference != 0) {
            return {step.unit, difference};
        }
    }
    return {Unit::second, 0};
}

std::string RelativeDate::text(Date then, Date now, const icu::Calendar& calendar, const icu::Locale& locale) {
    const Distance near = distance(then, now, calendar);
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    // An unknown locale falls back to the root data; only a missing data file fails.
    if (U_FAILURE(status)) {
        return {};
    }
    icu::UnicodeString out;
    // This overload uses a named form where the locale has one, so -1 day becomes "yesterday", and
    // falls back to figures such as "3 hours ago".
    formatter.format(static_cast<double>(near.count), icuUnit(near.unit), out, status);
    if (U_FAILURE(status)) {
        return {};
    }
    std::string text;
    return out.toUTF8String(text);
}

std::string RelativeDate::text(Date then, Date now) {
    const std::unique_ptr<icu::Calendar> calendar = userCalendar();
    return calendar ? text(then, now, *calendar, icu::Locale::getDefault()) : std::string();
}

std::unique_ptr<icu::Calendar> RelativeDate::userCalendar() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status)) {
        // Callers test for null instead of a status.
        calendar.reset();
    }
    return calendar;
}

} // namespace korvanta::app
