// The day sections of past sessions and their time texts, in a pinned zone and locale, around
// the changes to and from summer time.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include "app/History/SessionDay.hpp"

using namespace korvanta;
using namespace korvanta::app;

namespace {

std::unique_ptr<icu::Calendar> calendarIn(const char* zone) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icu::TimeZone::createTimeZone(zone), icu::Locale("en_US"), status));
    EXPECT_TRUE(U_SUCCESS(status));
    return calendar;
}

Date utc(const char* text) { return *StateCoding::parseDate(text); }

struct Case {
    const char* name;
    const char* now;
    std::optional<const char*> date;
    SessionDay day;
    std::string time;
};

} // namespace

TEST(SessionDays, SectionsAndTimeTexts) {
    auto newYork = calendarIn("America/New_York");
    const icu::Locale english("en_US");
    const std::string pm = "\u202fPM";
    const Case cases[] = {
        // 2026-03-08: clocks go from 02:00 to 03:00 in New York.
        {"just after midnight, on the morning the clocks went forward", "2026-03-08T14:00:00Z",
         "2026-03-08T05:05:00Z", SessionDay::today, "8 hours ago"},
        {"late yesterday shows its time of day", "2026-03-08T14:00:00Z", "2026-03-08T04:30:00Z",
         SessionDay::yesterday, "11:30" + pm},
        {"a later date is earlier", "2026-03-08T14:00:00Z", "2026-03-09T15:00:00Z", SessionDay::earlier, "tomorrow"},
        {"eight days back", "2026-03-08T14:00:00Z", "2026-02-28T15:00:00Z", SessionDay::earlier, "last week"},
        {"months back", "2026-03-08T14:00:00Z", "2025-12-01T15:00:00Z", SessionDay::earlier, "3 months ago"},
        {"no date is earlier", "2026-03-08T14:00:00Z", std::nullopt, SessionDay::earlier, ""},
        {"a moment ago", "2026-03-08T14:00:00Z", "2026-03-08T13:59:30Z", SessionDay::today, "30 seconds ago"},
        {"the same instant", "2026-03-08T14:00:00Z", "2026-03-08T14:00:00Z", SessionDay::today, "now"},
        // Ten minutes into the day: one minute past midnight is today, one minute before is yesterday.
        {"one minute after midnight", "2026-03-08T05:10:00Z", "2026-03-08T05:01:00Z", SessionDay::today,
         "9 minutes ago"},
        {"one minute before midnight", "2026-03-08T05:10:00Z", "2026-03-08T04:59:00Z", SessionDay::yesterday,
         "11:59" + pm},
        // 2026-11-01 has 25 hours: 25 hours before half past midnight is still yesterday.
        {"yesterday was a long day", "2026-11-02T05:30:00Z", "2026-11-01T04:30:00Z", SessionDay::yesterday,
         "12:30\u202fAM"},
        // Two calendar days back but less than two days ago: the section is earlier, the text
        // counts whole days.
        {"the day before it", "2026-11-02T05:30:00Z", "2026-11-01T03:59:00Z", SessionDay::earlier, "yesterday"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Date> date = c.date ? std::optional<Date>(utc(*c.date)) : std::nullopt;
        EXPECT_EQ(SessionDays::day(date, utc(c.now), *newYork), c.day);
        if (date) {
            EXPECT_EQ(SessionDays::time(c.day, *date, utc(c.now), *newYork, english), c.time);
        }
    }
    EXPECT_EQ(SessionDays::title(SessionDay::today), "Today");
    EXPECT_EQ(SessionDays::title(SessionDay::yesterday), "Yesterday");
    EXPECT_EQ(SessionDays::title(SessionDay::earlier), "Earlier");
}

TEST(SessionDays, TheCalendarsZoneDecidesTheDay) {
    // 03:30 UTC on the 8th is late on the 7th in New York and early on the 8th in Berlin.
    const Date now = utc("2026-03-08T12:00:00Z");
    const Date date = utc("2026-03-08T03:30:00Z");
    EXPECT_EQ(SessionDays::day(date, now, *calendarIn("America/New_York")), SessionDay::yesterday);
    EXPECT_EQ(SessionDays::day(date, now, *calendarIn("Europe/Berlin")), SessionDay::today);
    EXPECT_EQ(SessionDays::time(SessionDay::yesterday, date, now, *calendarIn("Europe/Berlin"), icu::Locale("de_DE")),
              "04:30");
}
