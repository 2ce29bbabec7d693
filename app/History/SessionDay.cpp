#include "app/History/SessionDay.hpp"

#include <chrono>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/timezone.h>

#include "app/Base/RelativeDate.hpp"

namespace korvanta::app {

namespace {

UDate toUDate(Date date) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

struct DayKey {
    int era = 0;
    int year = 0;
    int dayOfYear = 0;
    bool operator==(const DayKey&) const = default;
};

std::optional<DayKey> dayOf(icu::Calendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    DayKey key{calendar.get(UCAL_ERA, status), calendar.get(UCAL_YEAR, status), calendar.get(UCAL_DAY_OF_YEAR, status)};
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return key;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

SessionDay SessionDays::day(const std::optional<Date>& date, Date now, const icu::Calendar& calendar) {
    if (!date) {
        return SessionDay::earlier;
    }
    std::unique_ptr<icu::Calendar> working(calendar.clone());
    UErrorCode status = U_ZERO_ERROR;
    working->setTime(toUDate(*date), status);
    auto day = dayOf(*working);
    working->setTime(toUDate(now), status);
    auto today = dayOf(*working);
    if (U_FAILURE(status) || !day || !today) {
        return SessionDay::earlier;
    }
    if (*day == *today) {
        return SessionDay::today;
    }
    working->add(UCAL_DATE, -1, status);
    auto yesterday = dayOf(*working);
    if (U_SUCCESS(status) && yesterday && *day == *yesterday) {
        return SessionDay::yesterday;
    }
    return SessionDay::earlier;
}

std::string SessionDays::title(SessionDay day) {
    switch (day) {
    case SessionDay::today:
        return "Today";
    case SessionDay::yesterday:
        return "Yesterday";
    case SessionDay::earlier:
        break;
    }
    return "Earlier";
}

std::string SessionDays::time(SessionDay day, Date date, Date now, const icu::Calendar& calendar,
                              const icu::Locale& locale) {
    if (day != SessionDay::yesterday) {
        return RelativeDate::text(date, now, calendar, locale);
    }
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    if (!format) {
        return {};
    }
    format->setTimeZone(calendar.getTimeZone());
    icu::UnicodeString text;
    format->format(toUDate(date), text);
    return utf8(text);
}

} // namespace korvanta::app
