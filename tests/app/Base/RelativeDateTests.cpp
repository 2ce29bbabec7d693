// Dates said relative to now: the unit chosen on the calendar, in a pinned zone and locale,
// around a change of the clocks; and the words ICU gives them.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include "app/Base/RelativeDate.hpp"

using namespace korvanta;
using namespace korvanta::app;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

namespace {

std::unique_ptr<icu::Calendar> calendarIn(const char* zone) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icu::TimeZone::createTimeZone(zone), icu::Locale("en_US"), status));
    EXPECT_TRUE(U_SUCCESS(status));
    return calendar;
}

Date utc(const char* text) { return *StateCoding::parseDate(text); }

// 2026-03-18 12:00:00 UTC.
const Date pinned = utc("2026-03-18T12:00:00Z");

} // namespace

TEST(RelativeDate, TheLargestCalendarUnitTheInstantsDifferIn) {
    using Unit = RelativeDate::Unit;
    auto inUTC = calendarIn("UTC");
    const struct {
        const char* name;
        Date::duration before;
        RelativeDate::Distance distance;
    } cases[] = {
        {"the same instant", seconds(0), {Unit::second, 0}},
        {"less than a second", std::chrono::milliseconds(400), {Unit::second, 0}},
        {"seconds", seconds(59), {Unit::second, -59}},
        {"a minute", seconds(60), {Unit::minute, -1}},
        {"whole minutes, towards zero", minutes(59) + seconds(59), {Unit::minute, -59}},
        {"an hour", hours(1), {Unit::hour, -1}},
        {"hours", hours(23), {Unit::hour, -23}},
        {"a day", hours(24), {Unit::day, -1}},
        {"a minute short of a week", hours(24 * 7) - minutes(1), {Unit::day, -6}},
        {"a week", hours(24 * 7), {Unit::week, -1}},
        // 17 February to 18 March is a month and a day on the calendar.
        {"29 days across February", hours(24 * 29), {Unit::month, -1}},
        {"a day short of a year", hours(24 * 364), {Unit::month, -11}},
        {"a year", hours(24 * 365), {Unit::year, -1}},
        // 19 March 2023: 2024 had a 29 February, so 3 × 365 days fall a day short of 3 years.
        {"three times 365 days", hours(24 * 365 * 3), {Unit::year, -2}},
        {"two days ahead", -hours(48), {Unit::day, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RelativeDate::distance(pinned - c.before, pinned, *inUTC), c.distance);
    }
}

TEST(RelativeDate, DaysAreTheCalendarsAcrossAChangeOfTheClocks) {
    using Unit = RelativeDate::Unit;
    auto newYork = calendarIn("America/New_York");
    // 2026-03-08 has 23 hours in New York: 13:00 the day before is 23 hours back, and a day.
    const Date afternoon = utc("2026-03-08T17:00:00Z");
    EXPECT_EQ(RelativeDate::distance(utc("2026-03-07T18:00:00Z"), afternoon, *newYork), (RelativeDate::Distance{Unit::day, -1}));
    EXPECT_EQ(RelativeDate::distance(utc("2026-03-07T18:00:00Z"), afternoon, *calendarIn("UTC")),
              (RelativeDate::Distance{Unit::hour, -23}));
    // 2026-11-01 has 25 hours: 24 hours back is still the same day, at 12:00.
    const Date autumn = utc("2026-11-01T18:00:00Z");
    EXPECT_EQ(RelativeDate::distance(autumn - hours(24), autumn, *newYork), (RelativeDate::Distance{Unit::hour, -24}));
    EXPECT_EQ(RelativeDate::distance(autumn - hours(25), autumn, *newYork), (RelativeDate::Distance{Unit::day, -1}));
    EXPECT_EQ(RelativeDate::text(utc("2026-03-07T18:00:00Z"), afternoon, *newYork, icu::Locale("en_US")), "yesterday");
}

TEST(RelativeDate, SaysTheDistanceInTheLocalesNamedLongForms) {
    auto inUTC = calendarIn("UTC");
    const struct {
        Date::duration before;
        const char* english;
        const char* german;
    } cases[] = {
        {seconds(0), "now", "jetzt"},
        {seconds(30), "30 seconds ago", "vor 30 Sekunden"},
        {minutes(5), "5 minutes ago", "vor 5 Minuten"},
        {hours(3), "3 hours ago", "vor 3 Stunden"},
        {hours(30), "yesterday", "gestern"},
        {hours(24 * 3), "3 days ago", "vor 3 Tagen"},
        {hours(24 * 8), "last week", "letzte Woche"},
        {hours(24 * 70), "2 months ago", "vor 2 Monaten"},
        {hours(24 * 400), "last year", "letztes Jahr"},
        {-hours(24), "tomorrow", "morgen"},
        {-hours(24 * 2), "in 2 days", "\u00fcbermorgen"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RelativeDate::text(pinned - c.before, pinned, *inUTC, icu::Locale("en_US")), c.english);
        EXPECT_EQ(RelativeDate::text(pinned - c.before, pinned, *inUTC, icu::Locale("de_DE")), c.german);
    }
}
