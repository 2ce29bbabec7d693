#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/Store/JobMarker.hpp"

namespace korvanta {

class ProjectStore;

// The job markers of a render while it runs: each written when its work starts and removed once
// that work is done; whatever is left goes when the object does, on every way out. The callback
// hears the live ids whenever they change (to remove them on a signal).
class LiveJobs {
public:
    using Changed = std::function<void(const std::vector<std::string>& ids)>;

    LiveJobs(const ProjectStore& store, Changed onChange);
    LiveJobs(const LiveJobs&) = delete;
    LiveJobs& operator=(const LiveJobs&) = delete;
    ~LiveJobs();

    // Tells the callback first, so a signal during the write still removes the marker.
    void add(const JobMarker& marker);
    void remove(const std::string& id);

private:
    void changed();

    const ProjectStore& store_;
    Changed onChange_;
    std::vector<std::string> ids_;
};

} // namespace korvanta
