#pragma once

#include <array>
#include <functional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <unicode/calendar.h>

#include "core/Store/IconSnapshot.hpp"
#include "core/Store/IconSort.hpp"
#include "core/Base/StateCoding.hpp"

namespace korvanta {

// Which of the library's icons are shown. Four facets, all of which must pass; an empty set (or
// false) turns its facet off. `references` and `models` together form the source facet, whose
// choices are alternatives.
struct IconFilter {
    enum class Kind { generated, refined };
    enum class Build { built, notBuilt };
    enum class Period { today, thisWeek, lastWeek, thisMonth, lastMonth };

    static constexpr std::array<Kind, 2> allKinds{Kind::generated, Kind::refined};
    static constexpr std::array<Build, 2> allBuilds{Build::built, Build::notBuilt};
    static constexpr std::array<Period, 5> allPeriods{Period::today, Period::thisWeek, Period::lastWeek,
                                                      Period::thisMonth, Period::lastMonth};

    // A half-open span of time: the start is in it, the end is not.
    struct DateRange {
        Date lowerBound;
        Date upperBound;
        bool contains(Date date) const { return date >= lowerBound && date < upperBound; }
        friend bool operator==(const DateRange&, const DateRange&) = default;
    };

    std::set<Kind> kinds;          // the icon's kind must be one of these
    bool references = false;       // icons made from reference images
    std::set<std::string> models;  // image model names
    std::set<Build> builds;        // whether the icon has a layered build
    std::set<Period> periods;      // when the icon was created

    // True when every facet is off.
    bool isEmpty() const;

    // The distinct image model names among the snapshots' generators, without empty names, in
    // the localized order of LocalizedCompare (the filter panel's model chips).
    static std::vector<std::string> modelsIn(const std::vector<IconSnapshot>& snapshots);

    // The period's span by the calendar's own rules for days, weeks (its first weekday) and
    // months, in its time zone. When the calendar cannot give one, the empty span at `now`.
    static DateRange range(Period period, Date now, const icu::Calendar& calendar);

    using Predicate = std::function<bool(const IconSnapshot&)>;
    // Whether one snapshot passes. `built` holds the ids ("<set id>/<slug>") of the icons that
    // have a build. The period spans are computed once, here; the predicate keeps copies of
    // everything it needs and can be called from any thread.
    Predicate matcher(Date now, const icu::Calendar& calendar, const std::unordered_set<std::string>& built) const;

    // The snapshots that pass (all of them when the filter is empty), in a stable sort by `sort`.
    std::vector<IconSnapshot> arrange(const std::vector<IconSnapshot>& snapshots, IconSort sort, Date now,
                                      const icu::Calendar& calendar,
                                      const std::unordered_set<std::string>& built) const;

    friend bool operator==(const IconFilter&, const IconFilter&) = default;
};

} // namespace korvanta

template <>
struct std::hash<korvanta::IconFilter> {
    std::size_t operator()(const korvanta::IconFilter& filter) const noexcept {
        std::size_t h = filter.references ? 1 : 0;
        for (auto kind : filter.kinds) {
            h = h * 31 + static_cast<std::size_t>(kind) + 1;
        }
        for (const auto& model : filter.models) {
            h = h * 31 + std::hash<std::string>()(model);
        }
        for (auto build : filter.builds) {
            h = h * 31 + static_cast<std::size_t>(build) + 7;
        }
        for (auto period : filter.periods) {
            h = h * 31 + static_cast<std::size_t>(period) + 13;
        }
        return h;
    }
};
