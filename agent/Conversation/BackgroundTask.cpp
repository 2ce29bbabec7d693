#include "agent/Conversation/BackgroundTask.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "agent/Conversation/CountText.hpp"

namespace korvanta::agent {

namespace {

std::string stringMember(const nlohmann::json& entry, const char* key) {
    auto found = entry.find(key);
    return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string twoDigits(std::int64_t value) {
    std::string text = CountText::decimal(value);
    return value < 10 ? "0" + text : text;
}

} // namespace

std::optional<BackgroundTask> BackgroundTask::fromJSON(const nlohmann::json& entry) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    auto id = entry.find("task_id");
    if (id == entry.end() || !id->is_string()) {
        return std::nullopt;
    }
    std::string type = stringMember(entry, "task_type");
    Kind kind = type.ends_with("agent") ? Kind::agent : type == "local_bash" ? Kind::shell : Kind::other;
    return BackgroundTask{id->get<std::string>(), kind, stringMember(entry, "description")};
}

std::string_view BackgroundTask::noun(Kind kind) {
    switch (kind) {
    case Kind::agent:
        return "Agent";
    case Kind::shell:
        return "Command";
    case Kind::other:
        break;
    }
    return "Task";
}

std::string BackgroundTask::count(const std::vector<Kind>& kinds) {
    std::string name = "task";
    if (!kinds.empty() && std::all_of(kinds.begin(), kinds.end(), [&](Kind k) { return k == kinds.front(); })) {
        name.clear();
        for (char c : noun(kinds.front())) {
            name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    }
    return CountText::phrase(static_cast<std::int64_t>(kinds.size()), name);
}

std::string BackgroundTask::summary(const std::vector<Kind>& kinds) {
    if (kinds.empty()) {
        return {};
    }
    bool allAgents = std::all_of(kinds.begin(), kinds.end(), [](Kind k) { return k == Kind::agent; });
    return count(kinds) + (allAgents ? " working" : " running");
}

std::string BackgroundTask::clock(double seconds) {
    // Toward zero; negative and NaN count as 0, and values beyond 64 bits stop at its limit.
    std::int64_t whole = 0;
    if (seconds >= 9223372036854775808.0) {
        whole = std::numeric_limits<std::int64_t>::max();
    } else if (seconds > 0) {
        whole = static_cast<std::int64_t>(std::trunc(seconds));
    }
    std::string secondsField = twoDigits(whole % 60);
    if (whole < 3600) {
        return CountText::decimal(whole / 60 % 60) + ":" + secondsField;
    }
    return CountText::decimal(whole / 3600) + ":" + twoDigits(whole / 60 % 60) + ":" + secondsField;
}

} // namespace korvanta::agent
