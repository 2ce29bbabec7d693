#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/Base/StateCoding.hpp"

namespace korvanta {

// One running render, fix or build, as its worker records it in .korvanta/.jobs/<id>.json.
struct JobMarker {
    enum class Mode { generate, fix, build };

    std::string id;
    std::int32_t pid = 0;
    std::optional<std::int32_t> hostPID;
    std::string set;
    std::string slug;
    std::string title;
    Mode mode = Mode::generate;
    Date started;

    // Builds a marker; `started` is rounded down to the whole second.
    static JobMarker make(std::string id, std::int32_t pid, std::string set, std::string slug, std::string title,
                          Mode mode, Date started, std::optional<std::int32_t> hostPID = std::nullopt);

    // "set-001/app-icon": the id of the icon's snapshot.
    std::string iconID() const { return set + "/" + slug; }

    static std::string_view text(Mode mode);
    static std::optional<Mode> modeFromText(std::string_view text);

    nlohmann::json toJSON() const;
    // Throws JSONDecode::Error when a member is missing or of the wrong type.
    static JobMarker fromJSON(const nlohmann::json& json);

    friend bool operator==(const JobMarker&, const JobMarker&) = default;
};

} // namespace korvanta

template <>
struct std::hash<korvanta::JobMarker> {
    std::size_t operator()(const korvanta::JobMarker& marker) const noexcept {
        std::size_t hash = std::hash<std::string>()(marker.id);
        hash = hash * 31 + std::hash<std::int32_t>()(marker.pid);
        hash = hash * 31 + (marker.hostPID ? std::hash<std::int32_t>()(*marker.hostPID) : 0x9e3779b9u);
        hash = hash * 31 + std::hash<std::string>()(marker.set);
        hash = hash * 31 + std::hash<std::string>()(marker.slug);
        hash = hash * 31 + std::hash<std::string>()(marker.title);
        hash = hash * 31 + static_cast<std::size_t>(marker.mode);
        return hash * 31 + std::hash<korvanta::Date::rep>()(marker.started.time_since_epoch().count());
    }
};
