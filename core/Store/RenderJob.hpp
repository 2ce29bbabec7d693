#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/Store/JobMarker.hpp"

namespace korvanta {

// A job marker and whether its process still runs.
struct RenderJob {
    JobMarker marker;
    bool alive = false;

    const std::string& id() const { return marker.id; }
    std::int32_t pid() const { return marker.pid; }
    std::optional<std::int32_t> hostPID() const { return marker.hostPID; }
    const std::string& set() const { return marker.set; }
    const std::string& slug() const { return marker.slug; }
    const std::string& title() const { return marker.title; }
    JobMarker::Mode mode() const { return marker.mode; }
    Date started() const { return marker.started; }
    std::string iconID() const { return marker.iconID(); }

    friend bool operator==(const RenderJob&, const RenderJob&) = default;
};

} // namespace korvanta

template <>
struct std::hash<korvanta::RenderJob> {
    std::size_t operator()(const korvanta::RenderJob& job) const noexcept {
        return std::hash<korvanta::JobMarker>()(job.marker) * 31 + (job.alive ? 1 : 0);
    }
};
