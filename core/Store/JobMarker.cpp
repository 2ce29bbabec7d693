#include "core/Store/JobMarker.hpp"

#include <limits>

#include "core/Base/JSONDecode.hpp"

namespace korvanta {

namespace {

std::int32_t pidValue(std::int64_t value, const char* key) {
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        JSONDecode::fail(key, "the number does not fit a 32-bit process id");
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

JobMarker JobMarker::make(std::string id, std::int32_t pid, std::string set, std::string slug, std::string title,
                          Mode mode, Date started, std::optional<std::int32_t> hostPID) {
    JobMarker marker;
    marker.id = std::move(id);
    marker.pid = pid;
    marker.hostPID = hostPID;
    marker.set = std::move(set);
    marker.slug = std::move(slug);
    marker.title = std::move(title);
    marker.mode = mode;
    marker.started = StateCoding::wholeSeconds(started);
    return marker;
}

std::string_view JobMarker::text(Mode mode) {
    switch (mode) {
    case Mode::generate:
        return "generate";
    case Mode::fix:
        return "fix";
    case Mode::build:
        return "build";
    }
    return "generate";
}

std::optional<JobMarker::Mode> JobMarker::modeFromText(std::string_view text) {
    for (Mode mode : {Mode::generate, Mode::fix, Mode::build}) {
        if (JobMarker::text(mode) == text) {
            return mode;
        }
    }
    return std::nullopt;
}

nlohmann::json JobMarker::toJSON() const {
    nlohmann::json json = nlohmann::json::object();
    json["id"] = id;
    json["pid"] = pid;
    json["hostPID"] = hostPID ? nlohmann::json(*hostPID) : nlohmann::json(nullptr);
    json["set"] = set;
    json["slug"] = slug;
    json["title"] = title;
    json["mode"] = std::string(text(mode));
    json["started"] = StateCoding::formatDate(started);
    return json;
}

JobMarker JobMarker::fromJSON(const nlohmann::json& value) {
    const nlohmann::json& json = JSONDecode::object(value, "job marker");
    std::string id = JSONDecode::string(json, "id");
    std::int32_t pid = pidValue(JSONDecode::integer(json, "pid"), "pid");
    std::optional<std::int32_t> hostPID;
    if (auto host = JSONDecode::optionalInteger(json, "hostPID")) {
        hostPID = pidValue(*host, "hostPID");
    }
    std::string set = JSONDecode::string(json, "set");
    std::string slug = JSONDecode::string(json, "slug");
    std::string title = JSONDecode::string(json, "title");
    std::string modeText = JSONDecode::string(json, "mode");
    auto mode = modeFromText(modeText);
    if (!mode) {
        JSONDecode::fail("mode", "cannot initialize Mode from invalid value " + modeText);
    }
    Date started = JSONDecode::date(json, "started");
    return make(std::move(id), pid, std::move(set), std::move(slug), std::move(title), *mode, started, hostPID);
}

} // namespace korvanta
