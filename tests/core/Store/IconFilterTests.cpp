/*
 * Checks how icons are filtered and sorted for a listing. Samples are turned into snapshots, a
 * filter is compiled into a predicate for one moment, calendar and set of built icons, and the
 * predicate is run over the snapshots. The arrange call joins that filtering with a sort. Periods
 * depend on the given calendar, while title order depends on ICU's default locale, so the tests
 * that compare titles or model names set that locale themselves.
 */
#include "core/Store/IconFilter.hpp"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "core/Store/IconSort.hpp"
#include "core/Base/LocalizedCompare.hpp"
#include "core/Base/StateCoding.hpp"

namespace korvanta {
namespace {

using Kind = IconFilter::Kind;
using Build = IconFilter::Build;
using Period = IconFilter::Period;

// The result is dereferenced unchecked, so the text must be a valid date.
Date at(const char* text) { return *StateCoding::parseDate(text); }

// The locale decides on which day a week starts and the zone decides when a day starts; the period
// tests need both. The calendar takes ownership of the time zone passed to it.
std::unique_ptr<icu::Calendar> calendar(const char* locale, const char* zone) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> result(
        icu::Calendar::createInstance(icu::TimeZone::createTimeZone(zone), icu::Locale(locale), status));
    EXPECT_TRUE(U_SUCCESS(status));
    return result;
}

// Pins ICU's default locale (the user's locale) for one test.
class ScopedLocale {
public:
    // The old default is saved before the new one is set. It is shared by the whole process, so
    // without the destructor it would leak into later tests.
    explicit ScopedLocale(const char* name) : previous_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScopedLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previous_, status);
    }

private:
    icu::Locale previous_;
};

// One icon to list, described by what the tests vary.
struct Sample {
    // The setters return the sample itself, so a test can describe an icon in one expression and
    // name only what matters to it.
    explicit Sample(std::string slug) : slug_(std::move(slug)) {}
    Sample& set(std::string value) { set_ = std::move(value); return *this; }
    Sample& title(std::string value) { title_ = std::move(value); return *this; }
    Sample& created(const char* value) { created_ = value; return *this; }
    Sample& mode(IconMode value) { mode_ = value; return *this; }
    Sample& refs(int value) { refs_ = value; return *this; }
    Sample& model(std::string value) { model_ = std::move(value); return *this; }

    std::string slug_;
    std::string set_ = "set-001";
    std::string title_;
    // Only the pointer is kept, so the text has to outlive the sample; the tests pass literals.
    const char* created_ = "2026-01-10T12:00:00Z";
    IconMode mode_ = IconMode::generate;
    int refs_ = 0;
    std::optional<std::string> model_;
};

// Builds the snapshot without touching the disk. A sample without a title uses its slug as the
// title, and one without a model gets no generator at all, which is not the same as a generator
// with an empty model name.
IconSnapshot snapshot(const Sample& sample) {
    std::vector<IconRef> refs;
    // Only the number of references matters to the tests, so the paths are made up.
    for (int i = 0; i < sample.refs_; ++i) {
        refs.push_back(IconRef::file("/refs/" + std::to_string(i) + ".png"));
    }
    std::optional<GeneratorInfo> generator;
    if (sample.model_) {
        generator = GeneratorInfo{"tool", *sample.model_};
    }
    Icon icon = Icon::make(sample.slug_, sample.title_.empty() ? sample.slug_ : sample.title_, at(sample.created_),
                           "claude-code", sample.mode_, "prompt", std::nullopt, refs, generator,
                           ImageInfo{1024, 1024, true});
    return IconSnapshot(icon, sample.set_, "/p/" + sample.set_ + "/" + sample.slug_, "/p/icon.png", std::nullopt);
}

// Reduces snapshots to their ids, such as set-001/a, so that a wrong order is easy to read in a
// failure.
std::vector<std::string> ids(const std::vector<IconSnapshot>& snapshots) {
    std::vector<std::string> result;
    for (const auto& s : snapshots) {
        result.push_back(s.id);
    }
    return result;
}

// ---- periods ----

struct RangeCase {
    const char* name;
    Period period;
    const char* locale;
    const char* zone;
    const char* now;
    // The start belongs to the period and the end does not, so the end of last week equals the
    // start of this week.
    const char* start;
    const char* end;
};

// Ranges have to come from calendar arithmetic and not from adding 24 hours. For 23:30 UTC on 15
// January it is already 00:30 on the 16th in Berlin, so today runs from 23:00 UTC on the 15th to
// 23:00 UTC on the 16th. On the day summer time begins, the range from 23:00 to 22:00 UTC is only
// 23 hours long.
TEST(IconFilterPeriodTests, RangesFollowTheCalendarsDaysWeeksAndMonths) {
    // For Friday 2 January, a week that starts on Sunday goes back to 28 December and ends before
    // 4 January. One that starts on Monday runs from 29 December to 5 January.
    const std::vector<RangeCase> cases = {
        // 2026-01-02 is a Friday. US weeks start on Sunday, German weeks on Monday.
        {"this week, US, over New Year", Period::thisWeek, "en_US", "UTC", "2026-01-02T10:00:00Z",
         "2025-12-28T00:00:00Z", "2026-01-04T00:00:00Z"},
        {"last week, US, over New Year", Period::lastWeek, "en_US", "UTC", "2026-01-02T10:00:00Z",
         "2025-12-21T00:00:00Z", "2025-12-28T00:00:00Z"},
        {"this week, Germany, over New Year", Period::thisWeek, "de_DE", "UTC", "2026-01-02T10:00:00Z",
         "2025-12-29T00:00:00Z", "2026-01-05T00:00:00Z"},
        {"last week, Germany, over New Year", Period::lastWeek, "de_DE", "UTC", "2026-01-02T10:00:00Z",
         "2025-12-22T00:00:00Z", "2025-12-29T00:00:00Z"},
        // On the first day of a week, last week is the whole week before.
        {"last week, Germany, on a Monday", Period::lastWeek, "de_DE", "UTC", "2026-01-05T00:00:00Z",
         "2025-12-29T00:00:00Z", "2026-01-05T00:00:00Z"},
        {"this month, January", Period::thisMonth, "en_US", "UTC", "2026-01-15T08:00:00Z", "2026-01-01T00:00:00Z",
         "2026-02-01T00:00:00Z"},
        {"last month, January", Period::lastMonth, "en_US", "UTC", "2026-01-15T08:00:00Z", "2025-12-01T00:00:00Z",
         "2026-01-01T00:00:00Z"},
        {"last month, March after a leap February", Period::lastMonth, "de_DE", "UTC", "2028-03-01T00:00:00Z",
         "2028-02-01T00:00:00Z", "2028-03-01T00:00:00Z"},
        // The day starts at local midnight: 23:00 UTC the evening before in Berlin's winter.
        {"today, Berlin", Period::today, "de_DE", "Europe/Berlin", "2026-01-15T23:30:00Z", "2026-01-15T23:00:00Z",
         "2026-01-16T23:00:00Z"},
        // Summer time begins on 2026-03-29 in Berlin: that day has 23 hours.
        {"today, Berlin, day of 23 hours", Period::today, "de_DE", "Europe/Berlin", "2026-03-29T12:00:00Z",
         "2026-03-28T23:00:00Z", "2026-03-29T22:00:00Z"},
        // And ends on 2026-10-25: 25 hours.
        {"today, Berlin, day of 25 hours", Period::today, "de_DE", "Europe/Berlin", "2026-10-25T12:00:00Z",
         "2026-10-24T22:00:00Z", "2026-10-25T23:00:00Z"},
        // A week across the change to summer time is 7 calendar days, 167 hours.
        {"this week, Berlin, across the change", Period::thisWeek, "de_DE", "Europe/Berlin", "2026-03-29T12:00:00Z",
         "2026-03-22T23:00:00Z", "2026-03-29T22:00:00Z"},
        // Where summer time began at midnight, that day starts at 01:00 local time.
        {"today, Santiago, midnight skipped", Period::today, "es_CL", "America/Santiago", "2026-09-06T15:00:00Z",
         "2026-09-06T04:00:00Z", "2026-09-07T03:00:00Z"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh calendar, so no locale, zone or time carries over from the case
        // before.
        auto cal = calendar(c.locale, c.zone);
        EXPECT_EQ(IconFilter::range(c.period, at(c.now), *cal), (IconFilter::DateRange{at(c.start), at(c.end)}))
            << c.name;
    }
}

// Midnight is 05:00 UTC before the change and 04:00 UTC after it, so this day is 23 hours long.
// The four icons lie on both sides of each edge, one second apart.
TEST(IconFilterPeriodTests, TodayIncludesItsFirstInstantAndNotTomorrows) {
    auto cal = calendar("en_US", "America/New_York");
    const Date now = at("2026-03-08T16:00:00Z"); // the day New York moves to summer time
    IconFilter filter;
    filter.periods = {Period::today};
    // The last argument holds the ids of built icons; it can be empty because this filter does not
    // ask about builds.
    auto passes = filter.matcher(now, *cal, {});
    EXPECT_TRUE(passes(snapshot(Sample("first").created("2026-03-08T05:00:00Z"))));  // 00:00 EST
    EXPECT_FALSE(passes(snapshot(Sample("before").created("2026-03-08T04:59:59Z"))));
    EXPECT_TRUE(passes(snapshot(Sample("last").created("2026-03-09T03:59:59Z"))));   // 23:59:59 EDT
    EXPECT_FALSE(passes(snapshot(Sample("tomorrow").created("2026-03-09T04:00:00Z")))); // 00:00 EDT
}

// ---- the filter ----

TEST(IconFilterTests, EmptyFilterPassesEverythingAndArrangeOnlySorts) {
    auto cal = calendar("en_US", "UTC");
    IconFilter filter;
    EXPECT_TRUE(filter.isEmpty());
    std::vector<IconSnapshot> all = {snapshot(Sample("a").created("2020-01-01T00:00:00Z")),
                                     snapshot(Sample("b").created("2026-01-01T00:00:00Z").mode(IconMode::refine)),
                                     snapshot(Sample("c").created("2024-01-01T00:00:00Z"))};
    // Nothing is dropped, so the result shows the sort alone: 2026, then 2024, then 2020.
    EXPECT_EQ(ids(filter.arrange(all, IconSort::newest, at("2026-06-01T00:00:00Z"), *cal, {})),
              (std::vector<std::string>{"set-001/b", "set-001/c", "set-001/a"}));
    for (const auto& s : all) {
        EXPECT_TRUE(filter.matcher(at("2026-06-01T00:00:00Z"), *cal, {})(s));
    }
    IconFilter withReferences;
    // A flag counts as a condition too, not only the sets.
    withReferences.references = true;
    EXPECT_FALSE(withReferences.isEmpty());
}

// Kind, source and build must all agree, but the choices within one of them are alternatives.
// References and models together form the source, so an icon passes it by having references or by
// having a chosen model.
TEST(IconFilterTests, FacetsKindSourceAndBuild) {
    auto cal = calendar("en_US", "UTC");
    const Date now = at("2026-01-10T12:00:00Z");
    // The expected lists below follow this order, because the icons are tested one after another
    // and not sorted.
    const std::vector<IconSnapshot> icons = {
        snapshot(Sample("refs-other-model").refs(2).model("other")),
        snapshot(Sample("no-refs-model").model("gpt-image")),
        snapshot(Sample("neither").model("other")),
        snapshot(Sample("refs-no-generator").refs(1)),
        snapshot(Sample("no-generator")),
        snapshot(Sample("refined").mode(IconMode::refine).model("gpt-image")),
    };
    // Built icons are given by id, the set and the slug together, not by slug alone.
    const std::unordered_set<std::string> built = {"set-001/refined", "set-001/neither"};
    struct Case {
        const char* name;
        IconFilter filter;
        std::vector<std::string> passing;
    };
    // Fills in the four facets the cases vary and leaves periods empty, so dates play no part.
    auto filter = [](std::set<Kind> kinds, bool references, std::set<std::string> models, std::set<Build> builds) {
        IconFilter f;
        f.kinds = std::move(kinds);
        f.references = references;
        f.models = std::move(models);
        f.builds = std::move(builds);
        return f;
    };
    // With references or gpt-image chosen, refs-no-generator passes by its reference and
    // no-refs-model by its model, while neither and no-generator have nothing to offer. In the
    // last case refined has no references, but its model satisfies the source, and it is refined
    // and built as well.
    const std::vector<Case> cases = {
        {"references or one model", filter({}, true, {"gpt-image"}, {}),
         {"refs-other-model", "no-refs-model", "refs-no-generator", "refined"}},
        {"references alone", filter({}, true, {}, {}), {"refs-other-model", "refs-no-generator"}},
        {"a model alone: no generator fails", filter({}, false, {"gpt-image"}, {}), {"no-refs-model", "refined"}},
        {"two models", filter({}, false, {"gpt-image", "other"}, {}),
         {"refs-other-model", "no-refs-model", "neither", "refined"}},
        {"refined", filter({Kind::refined}, false, {}, {}), {"refined"}},
        {"generated", filter({Kind::generated}, false, {}, {}),
         {"refs-other-model", "no-refs-model", "neither", "refs-no-generator", "no-generator"}},
        {"both kinds as none", filter({Kind::generated, Kind::refined}, false, {}, {}),
         {"refs-other-model", "no-refs-model", "neither", "refs-no-generator", "no-generator", "refined"}},
        {"built", filter({}, false, {}, {Build::built}), {"neither", "refined"}},
        {"not built", filter({}, false, {}, {Build::notBuilt}),
         {"refs-other-model", "no-refs-model", "refs-no-generator", "no-generator"}},
        {"all facets together", filter({Kind::refined}, true, {"gpt-image"}, {Build::built}), {"refined"}},
    };
    for (const auto& c : cases) {
        auto passes = c.filter.matcher(now, *cal, built);
        std::vector<std::string> passing;
        for (const auto& icon : icons) {
            if (passes(icon)) {
                passing.push_back(icon.icon.slug);
            }
        }
        EXPECT_EQ(passing, c.passing) << c.name;
    }
}

// Today covers 15 January and last month covers December, and an icon in either one passes. The
// icon of 14 January lies in this month but in neither period, and the November one misses
// December by a second.
TEST(IconFilterTests, PeriodsAreAlternativesAndTheMatcherKeepsItsRanges) {
    auto cal = calendar("de_DE", "UTC");
    IconFilter filter;
    filter.periods = {Period::today, Period::lastMonth};
    std::unordered_set<std::string> built = {"set-001/old"};
    auto passes = filter.matcher(at("2026-01-15T12:00:00Z"), *cal, built);
    built.clear();   // the predicate holds its own copies
    // Clearing the calendar after the matcher is made shows that the ranges were worked out then
    // and not on each call.
    cal->clear();
    std::vector<IconSnapshot> icons = {snapshot(Sample("today").created("2026-01-15T01:00:00Z")),
                                       snapshot(Sample("december").created("2025-12-31T23:59:59Z")),
                                       snapshot(Sample("this-month").created("2026-01-14T00:00:00Z")),
                                       snapshot(Sample("november").created("2025-11-30T23:59:59Z"))};
    // The predicate runs on another thread.
    std::vector<std::string> passing;
    // The immediate join makes it valid to read the list afterwards and keeps the captured
    // references alive while the thread runs.
    std::thread([&] {
        for (const auto& icon : icons) {
            if (passes(icon)) {
                passing.push_back(icon.icon.slug);
            }
        }
    }).join();
    EXPECT_EQ(passing, (std::vector<std::string>{"today", "december"}));
}

TEST(IconFilterTests, ModelsAreDistinctNonEmptyAndInLocalizedOrder) {
    // The order depends on the default locale, so it is pinned to keep the result the same on
    // every machine.
    ScopedLocale locale("en_US");
    std::vector<IconSnapshot> icons = {
        snapshot(Sample("a").model("model-10")), snapshot(Sample("b").model("model-9")),
        snapshot(Sample("c").model("")),         snapshot(Sample("d")),
        snapshot(Sample("e").model("model-9")),  snapshot(Sample("f").model("Flux")),
        snapshot(Sample("g").model("dall-e")),
    };
    // The empty model and the missing one are dropped, and model-9 appears once. Digit runs
    // compare by value, so model-9 comes before model-10, and case does not lead, so Flux follows
    // dall-e.
    EXPECT_EQ(IconFilter::modelsIn(icons), (std::vector<std::string>{"dall-e", "Flux", "model-9", "model-10"}));
    EXPECT_TRUE(IconFilter::modelsIn({}).empty());
}

// Fills the same values in a different order. Equal filters must also have equal hashes, or a hash
// table could miss an entry it holds.
TEST(IconFilterTests, EqualityAndHashTreatSetsAsSets) {
    IconFilter a;
    a.models = {"x", "y"};
    a.periods = {Period::today, Period::lastWeek};
    IconFilter b;
    b.periods = {Period::lastWeek, Period::today};
    b.models = {"y", "x"};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<IconFilter>()(a), std::hash<IconFilter>()(b));
    b.references = true;
    EXPECT_NE(a, b);
}

// ---- sorting ----

TEST(IconSortTests, RawValuesInOrder) {
    std::vector<std::string> texts;
    for (IconSort sort : allIconSorts) {
        texts.emplace_back(toText(sort));
        // Turning each sort into text and back must give the same sort; the text is matched
        // exactly, so Newest is unknown.
        EXPECT_EQ(iconSortFromText(toText(sort)), sort);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"newest", "oldest", "title"}));
    EXPECT_EQ(iconSortFromText("Newest"), std::nullopt);
    EXPECT_EQ(iconSortFromText(""), std::nullopt);
}

// Icons of the same second are ordered by slug and then by set id. Both run upwards, whichever way
// the dates are sorted.
TEST(IconSortTests, DatesThenSlugThenSetID) {
    const auto early = snapshot(Sample("m").created("2026-01-01T00:00:00Z"));
    const auto late = snapshot(Sample("a").created("2026-01-02T00:00:00Z"));
    const auto sameSecondB = snapshot(Sample("b").created("2026-01-03T00:00:00Z"));
    const auto sameSecondA2 = snapshot(Sample("a").set("set-002").created("2026-01-03T00:00:00Z"));
    const auto sameSecondA1 = snapshot(Sample("a").set("set-001").created("2026-01-03T00:00:00Z"));
    EXPECT_TRUE(precedes(IconSort::newest, late, early));
    EXPECT_FALSE(precedes(IconSort::newest, early, late));
    EXPECT_TRUE(precedes(IconSort::oldest, early, late));
    for (IconSort sort : allIconSorts) {
        if (sort == IconSort::title) {
            // Titles follow a different rule and have a test of their own.
            continue;
        }
        // The slug decides before the set id: a in set-002 comes ahead of b in set-001.
        EXPECT_TRUE(precedes(sort, sameSecondA2, sameSecondB));
        EXPECT_TRUE(precedes(sort, sameSecondA1, sameSecondA2));
        // An icon never precedes itself, which std::sort demands of a comparison.
        EXPECT_FALSE(precedes(sort, sameSecondA1, sameSecondA1));
    }
    auto cal = calendar("en_US", "UTC");
    // Two samples share the id set-001/a. The first in the result is the one of 3 January, and the
    // fourth is the one of 2 January.
    EXPECT_EQ(ids(IconFilter().arrange({early, sameSecondB, late, sameSecondA2, sameSecondA1}, IconSort::newest,
                                       at("2026-02-01T00:00:00Z"), *cal, {})),
              (std::vector<std::string>{"set-001/a", "set-002/a", "set-001/b", "set-001/a", "set-001/m"}));
}

TEST(IconSortTests, TitlesByLocalizedOrderWithDigitRunsByValue) {
    ScopedLocale locale("en_US");
    const auto icon10 = snapshot(Sample("x").title("Icon 10").created("2026-01-05T00:00:00Z"));
    const auto icon2 = snapshot(Sample("y").title("Icon 2").created("2026-01-01T00:00:00Z"));
    const auto olderTwin = snapshot(Sample("a").title("Blue").created("2026-01-01T00:00:00Z"));
    const auto newerTwin = snapshot(Sample("z").title("Blue").created("2026-01-09T00:00:00Z"));
    const auto lower = snapshot(Sample("q").title("apple").created("2026-01-01T00:00:00Z"));
    const auto upper = snapshot(Sample("r").title("Banana").created("2026-01-01T00:00:00Z"));
    // Icon 10 has the newer date and the smaller slug, so only the value of the number can put
    // Icon 2 first.
    EXPECT_TRUE(precedes(IconSort::title, icon2, icon10));
    EXPECT_FALSE(precedes(IconSort::title, icon10, icon2));
    // Equal titles fall back to the newest first. The slugs z and a would give the opposite order,
    // so the date must be what decides.
    EXPECT_TRUE(precedes(IconSort::title, newerTwin, olderTwin));
    EXPECT_TRUE(precedes(IconSort::title, lower, upper)); // case does not lead the order

    // arrange sorts through sort keys; it must agree with precedes.
    auto cal = calendar("en_US", "UTC");
    // apple and Banana come first, then the two Blue icons with the newer z before a, then Icon 2
    // before Icon 10.
    EXPECT_EQ(ids(IconFilter().arrange({icon10, olderTwin, upper, icon2, newerTwin, lower}, IconSort::title,
                                       at("2026-02-01T00:00:00Z"), *cal, {})),
              (std::vector<std::string>{"set-001/q", "set-001/r", "set-001/z", "set-001/a", "set-001/y",
                                        "set-001/x"}));
}

// The same two titles change places with the locale. Both icons have the same date, so only the
// titles decide, and the sort keys have to agree with the comparison each time.
TEST(IconSortTests, TitleOrderFollowsTheUsersLocale) {
    const auto apple = snapshot(Sample("a").title("Äpple"));
    const auto zebra = snapshot(Sample("z").title("Zebra"));
    {
        // The block ends the scope, so the first locale is undone before the second is set.
        ScopedLocale locale("de_DE");
        EXPECT_TRUE(precedes(IconSort::title, apple, zebra));
        EXPECT_LT(LocalizedCompare::sortKey("Äpple"), LocalizedCompare::sortKey("Zebra"));
    }
    {
        ScopedLocale locale("sv_SE"); // Swedish sorts Ä after Z
        EXPECT_TRUE(precedes(IconSort::title, zebra, apple));
        EXPECT_GT(LocalizedCompare::sortKey("Äpple"), LocalizedCompare::sortKey("Zebra"));
    }
}

} // namespace
} // namespace korvanta
