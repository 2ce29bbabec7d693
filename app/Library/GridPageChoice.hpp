#pragma once

#include <string>

#include "app/Project/Route.hpp"

namespace korvanta::app {

class ProjectModel;

// What a grid page shows: its grid, the notice that the filter hides every icon, or a hint at
// what to do next. One rule per page kind; pure.
struct GridPageChoice {
    enum class Shows { grid, filteredOut, empty };

    struct Inputs {
        Route::Kind page = Route::Kind::library;
        bool iconsShown = false;   // the page's icons after the filter
        bool ghostsShown = false;  // placeholder cells of running renders
        bool filterEmpty = true;
        bool sourceEmpty = true;   // the page's icons before the filter
        bool noSets = false;       // the project has no live sets
    };

    Shows shows = Shows::empty;
    // The hint with `empty`.
    std::string text;

    static GridPageChoice of(const Inputs& in);
    // Whether a grid page's icons before the filter are none (read without copying them).
    static bool sourceEmpty(const ProjectModel& project, const Route& page);
    bool operator==(const GridPageChoice&) const = default;
};

} // namespace korvanta::app
