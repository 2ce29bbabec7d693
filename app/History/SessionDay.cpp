#include "app/History/SessionDay.hpp"

#include <array>
#include <chrono>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>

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
        return relative(date, now, calendar, locale);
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

std::string SessionDays::relative(Date date, Date now, const icu::Calendar& calendar, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) {
        return {};
    }
    std::unique_ptr<icu::Calendar> working(calendar.clone());
    working->setTime(toUDate(now), status);
    struct Step {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    };
    constexpr std::array<Step, 7> steps{{{UCAL_YEAR, UDAT_REL_UNIT_YEAR},
                                         {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
                                         {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
                                         {UCAL_DATE, UDAT_REL_UNIT_DAY},
                                         {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},
                                         {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
                                         {UCAL_SECOND, UDAT_REL_UNIT_SECOND}}};
    const UDate target = toUDate(date);
    icu::UnicodeString text;
    for (const auto& step : steps) {
        const int32_t difference = working->fieldDifference(target, step.field, status);
        if (U_FAILURE(status)) {
            return {};
        }
        if (difference != 0) {
            formatter.format(static_cast<double>(difference), step.unit, text, status);
            return U_SUCCESS(status) ? utf8(text) : std::string();
        }
    }
    formatter.format(UDAT_DIRECTION_PLAIN, UDAT_ABSOLUTE_NOW, text, status);
    return U_SUCCESS(status) ? utf8(text) : std::string();
}

} // namespace korvanta::app
