#pragma once

#include <set>
#include <string>
#include <string_view>

namespace korvanta::app {

// What a batch of changes inside a project's state folder asks to read again: some sets, the
// whole project, the running jobs, and the icons (keys "set/slug") whose builds changed.
struct ProjectChanges {
    std::set<std::string> sets;
    bool everything = false;
    bool jobs = false;
    std::set<std::string> builds;

    bool empty() const { return sets.empty() && builds.empty() && !everything && !jobs; }
    // Field by field: unions of the sets, each flag true when true in either.
    void merge(const ProjectChanges& other);
    // Classifies one changed path, given relative to the state folder.
    void add(std::string_view relativePath);

    bool operator==(const ProjectChanges&) const = default;
};

} // namespace korvanta::app
