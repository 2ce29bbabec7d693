// Arranging a library of 10,000 icons the way the open-project model builds a library page.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include "core/Store/IconFilter.hpp"
#include "core/Store/IconSort.hpp"
#include "core/Base/StateCoding.hpp"

using namespace korvanta;

namespace {

// Builds an in-memory icon library by arithmetic on the index, then times the filter's arranging
// of it under two settings: a default filter sorted by title, and several criteria combined with a
// newest-first sort. Nothing is random and the current date is fixed, so runs see the same input.
// Library, calendar and filter are made before the timed loops.
std::vector<IconSnapshot> library(int count) {
    std::vector<IconSnapshot> result;
    const Date base = *StateCoding::parseDate("2026-01-01T00:00:00Z");
    const char* words[] = {"Rocket", "Glass", "Leaf", "Orbit", "Wave", "Ember", "Stone", "Cloud"};
    for (int i = 0; i < count; ++i) {
        std::string slug = "icon-" + std::to_string(i);
        std::string title = std::string(words[i % 8]) + " " + std::to_string(i % 997);
        std::vector<IconRef> refs;
        if (i % 5 == 0) {
            refs.push_back(IconRef::file("/refs/a.png"));
        }
        // Dates step by 611 seconds, so 10,000 icons span about 70 days from 1 January 2026, into
        // March.
        Icon icon = Icon::make(slug, title, base + std::chrono::seconds(i * 611), "claude-code",
                               i % 3 == 0 ? IconMode::refine : IconMode::generate, "prompt", std::nullopt, refs,
                               GeneratorInfo{"tool", i % 2 == 0 ? "gpt-image" : "flux"}, ImageInfo{1024, 1024, true});
        // The sum runs from 100 to 119, giving twenty sets, set-100 to set-119.
        std::string set = "set-" + std::to_string(100 + i % 20).substr(0, 3);
        result.emplace_back(icon, set, "/p/" + slug, "/p/" + slug + "/icon.png", std::nullopt);
    }
    return result;
}

// The ICU calendar adopts the time zone, so only the calendar needs an owner here. The named zone
// keeps month boundaries independent of the machine's settings.
std::unique_ptr<icu::Calendar> calendar() {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<icu::Calendar>(
        icu::Calendar::createInstance(icu::TimeZone::createTimeZone("Europe/Berlin"), icu::Locale("de_DE"), status));
}

void BM_ArrangeByTitle(benchmark::State& state) {
    const auto icons = library(10000);
    const auto cal = calendar();
    const Date now = *StateCoding::parseDate("2026-02-10T12:00:00Z");
    IconFilter filter;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter.arrange(icons, IconSort::title, now, *cal, {}));
    }
}
BENCHMARK(BM_ArrangeByTitle)->Unit(benchmark::kMillisecond);

void BM_ArrangeFilteredNewest(benchmark::State& state) {
    const auto icons = library(10000);
    const auto cal = calendar();
    const Date now = *StateCoding::parseDate("2026-02-10T12:00:00Z");
    IconFilter filter;
    filter.references = true;
    filter.models = {"gpt-image"};
    filter.periods = {IconFilter::Period::thisMonth, IconFilter::Period::lastMonth};
    filter.builds = {IconFilter::Build::notBuilt};
    std::unordered_set<std::string> built;
    // Multiples of 10 carry both a reference and gpt-image; of these, multiples of 20 are also
    // marked built.
    for (int i = 0; i < 10000; i += 4) {
        built.insert(icons[i].id);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter.arrange(icons, IconSort::newest, now, *cal, built));
    }
}
BENCHMARK(BM_ArrangeFilteredNewest)->Unit(benchmark::kMillisecond);

} // namespace
