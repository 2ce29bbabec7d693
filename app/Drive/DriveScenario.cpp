#include "app/Drive/DriveScenario.hpp"

#include <filesystem>
#include <optional>

#include "core/Base/FileBytes.hpp"

namespace korvanta {

namespace {

constexpr std::size_t scenarioCap = 4u * 1024 * 1024;

// Parses without throwing; nothing for text that is not JSON or nests too deeply.
std::optional<nlohmann::json> parsed(std::string_view text) {
    bool tooDeep = false;
    auto guard = [&tooDeep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > DriveScenario::maxDepth) {
            tooDeep = true;
        }
        return !tooDeep;
    };
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), guard, false);
    if (tooDeep || value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::variant<DriveScenario, DriveScenario::Error> DriveScenario::read(const std::string& path) {
    std::optional<std::string> text = path.empty() ? std::nullopt : FileBytes::readRecord(path, scenarioCap);
    if (!text) {
        return Error{"no scenario at " + path};
    }
    return parse(*text, path);
}

std::variant<DriveScenario, DriveScenario::Error> DriveScenario::parse(std::string_view text,
                                                                       const std::string& path) {
    std::optional<nlohmann::json> value = parsed(text);
    if (!value) {
        return Error{"the scenario is not JSON"};
    }
    const nlohmann::json& top = *value;
    auto steps = top.is_object() ? top.find("steps") : top.end();
    if (!top.is_object() || steps == top.end() || !steps->is_array()) {
        return Error{"the scenario has no steps"};
    }
    DriveScenario scenario;
    auto name = top.find("name");
    scenario.name = name != top.end() && name->is_string() ? name->get<std::string>()
                                                           : std::filesystem::path(path).stem().string();
    for (const nlohmann::json& step : *steps) {
        scenario.steps.push_back(step);
    }
    scenario.rules = std::move(*value);
    return scenario;
}

} // namespace korvanta
