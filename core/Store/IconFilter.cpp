#include "core/Store/IconFilter.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numeric>
#include <utility>

#include "core/Base/LocalizedCompare.hpp"

namespace korvanta {

namespace {


UDate toUDate(Date date) {
    return static_cast<UDate>(std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

Date fromUDate(UDate value) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::milliseconds(static_cast<std::int64_t>(value))));
}

// Moves the calendar to the first instant of the day that holds `instant`. On a day whose
// midnight does not exist (a change to summer time at 00:00) that is the first instant there is.
bool toStartOfDay(icu::Calendar& calendar, UDate instant) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(instant, status);
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    calendar.getTime(status);
    return U_SUCCESS(status);
}

// The day, week or month that holds `instant`, as [start, end) in milliseconds.
enum class Unit { day, week, month };

std::optional<std::pair<UDate, UDate>> interval(icu::Calendar& calendar, Unit unit, UDate instant) {
    UErrorCode status = U_ZERO_ERROR;
    if (!toStartOfDay(calendar, instant)) {
        return std::nullopt;
    }
    if (unit == Unit::week) {
        const int weekday = calendar.get(UCAL_DAY_OF_WEEK, status);
        const int first = calendar.getFirstDayOfWeek(status);
        calendar.add(UCAL_DATE, -((weekday - first + 7) % 7), status);
        if (U_FAILURE(status) || !toStartOfDay(calendar, calendar.getTime(status))) {
            return std::nullopt;
        }
    } else if (unit == Unit::month) {
        calendar.set(UCAL_DATE, 1);
        if (!toStartOfDay(calendar, calendar.getTime(status)) || U_FAILURE(status)) {
            return std::nullopt;
        }
    }
    const UDate start = calendar.getTime(status);
    switch (unit) {
    case Unit::day: calendar.add(UCAL_DATE, 1, status); break;
    case Unit::week: calendar.add(UCAL_DATE, 7, status); break;
    case Unit::month: calendar.add(UCAL_MONTH, 1, status); break;
    }
    if (U_FAILURE(status) || !toStartOfDay(calendar, calendar.getTime(status)) || U_FAILURE(status)) {
        return std::nullopt;
    }
    const UDate end = calendar.getTime(status);
    if (U_FAILURE(status) || !(start <= instant) || !(instant < end)) {
        return std::nullopt;
    }
    return std::make_pair(start, end);
}

IconFilter::Kind kindOf(const Icon& icon) {
    return icon.mode == IconMode::refine ? IconFilter::Kind::refined : IconFilter::Kind::generated;
}

// Everything the filter test needs, copied once.
struct Test {
    std::set<IconFilter::Kind> kinds;
    bool references = false;
    std::set<std::string> models;
    std::set<IconFilter::Build> builds;
    std::vector<IconFilter::DateRange> ranges;
    bool hasPeriods = false;
    std::unordered_set<std::string> built;

    bool operator()(const IconSnapshot& snapshot) const {
        const Icon& icon = snapshot.icon;
        if (!kinds.empty() && !kinds.contains(kindOf(icon))) {
            return false;
        }
        if (references || !models.empty()) {
            const bool byReference = references && !icon.refs.empty();
            const bool byModel = icon.generator.has_value() && models.contains(icon.generator->model);
            if (!byReference && !byModel) {
                return false;
            }
        }
        if (!builds.empty()) {
            const auto build = built.contains(snapshot.id) ? IconFilter::Build::built : IconFilter::Build::notBuilt;
            if (!builds.contains(build)) {
                return false;
            }
        }
        if (hasPeriods) {
            return std::any_of(ranges.begin(), ranges.end(),
                               [&](const IconFilter::DateRange& range) { return range.contains(icon.created); });
        }
        return true;
    }
};

} // namespace

bool IconFilter::isEmpty() const {
    return kinds.empty() && models.empty() && builds.empty() && periods.empty() && !references;
}

std::vector<std::string> IconFilter::modelsIn(const std::vector<IconSnapshot>& snapshots) {
    std::set<std::string> distinct;
    for (const auto& snapshot : snapshots) {
        if (snapshot.icon.generator && !snapshot.icon.generator->model.empty()) {
            distinct.insert(snapshot.icon.generator->model);
        }
    }
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(distinct.size());
    for (const auto& name : distinct) {
        keyed.emplace_back(LocalizedCompare::sortKey(name), name);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> result;
    result.reserve(keyed.size());
    for (auto& [key, name] : keyed) {
        result.push_back(std::move(name));
    }
    return result;
}

IconFilter::DateRange IconFilter::range(Period period, Date now, const icu::Calendar& calendar) {
    const DateRange nothing{now, now};
    std::unique_ptr<icu::Calendar> working(calendar.clone());
    if (working == nullptr) {
        return nothing;
    }
    const Unit unit = (period == Period::today)                                    ? Unit::day
                      : (period == Period::thisWeek || period == Period::lastWeek) ? Unit::week
                                                                                   : Unit::month;
    auto current = interval(*working, unit, toUDate(now));
    if (!current) {
        return nothing;
    }
    if (period == Period::lastWeek || period == Period::lastMonth) {
        // The unit that holds the instant one second before the current one begins.
        current = interval(*working, unit, current->first - 1000.0);
        if (!current) {
            return nothing;
        }
    }
    return DateRange{fromUDate(current->first), fromUDate(current->second)};
}

IconFilter::Predicate IconFilter::matcher(Date now, const icu::Calendar& calendar,
                                          const std::unordered_set<std::string>& built) const {
    Test test{kinds, references, models, builds, {}, !periods.empty(), built};
    for (Period period : periods) {
        test.ranges.push_back(range(period, now, calendar));
    }
    return test;
}

std::vector<IconSnapshot> IconFilter::arrange(const std::vector<IconSnapshot>& snapshots, IconSort sort, Date now,
                                              const icu::Calendar& calendar,
                                              const std::unordered_set<std::string>& built) const {
    std::vector<std::size_t> kept;
    kept.reserve(snapshots.size());
    if (isEmpty()) {
        kept.resize(snapshots.size());
        std::iota(kept.begin(), kept.end(), std::size_t{0});
    } else {
        Predicate passes = matcher(now, calendar, built);
        for (std::size_t i = 0; i < snapshots.size(); ++i) {
            if (passes(snapshots[i])) {
                kept.push_back(i);
            }
        }
    }
    // Titles are compared through sort keys made once per snapshot, in the same order as
    // LocalizedCompare::compare.
    std::vector<std::string> keys;
    if (sort == IconSort::title) {
        keys.resize(snapshots.size());
        for (std::size_t i : kept) {
            keys[i] = LocalizedCompare::sortKey(snapshots[i].icon.title);
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) {
        const int titleOrder = sort == IconSort::title ? keys[a].compare(keys[b]) : 0;
        return precedes(sort, snapshots[a], snapshots[b], titleOrder);
    });
    std::vector<IconSnapshot> result;
    result.reserve(kept.size());
    for (std::size_t i : kept) {
        result.push_back(snapshots[i]);
    }
    return result;
}

} // namespace korvanta
