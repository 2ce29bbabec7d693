/*
 * Turns an OpenRouter models listing into a record of what one image model takes, then answers
 * questions from that record. Data runs from the raw body through entries, which yields the model
 * objects, to find, which picks one by id, and on to fromParameters, which sorts each parameter
 * into names, value lists and ranges. Malformed input gives empty results instead of exceptions.
 * The queries treat a missing value list as no restriction, but an empty one as allowing nothing.
 */
#include "core/Generator/OpenRouterCapabilities.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace korvanta {

namespace {

// A JSON number as a whole number, the fraction cut off and the value clamped to the Int range.
std::int64_t clampedInteger(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    const double d = value.get<double>();
    if (std::isnan(d)) {
        return 0;
    }
    // The bound is 2^63, one past the largest Int64, which a double can't hold exactly. Casting an
    // out-of-range double is undefined behaviour, so both ends are tested before the cast. In
    // range, 2.9 becomes 2 and -2.9 becomes -2.
    if (d >= 9.2233720368547758e18) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (d <= -9.2233720368547758e18) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(d);
}

// Names match exactly, case included, so "1k" finds nothing here.
constexpr std::array<std::pair<std::string_view, std::int64_t>, 6> resolutionTable{{
    {"512", 512}, {"768", 768}, {"1K", 1024}, {"1.5K", 1536}, {"2K", 2048}, {"4K", 4096}}};

} // namespace

OpenRouterCapabilities::OpenRouterCapabilities(std::map<std::string, std::vector<std::string>> values,
                                               std::map<std::string, Range> ranges,
                                               std::optional<std::set<std::string>> fields)
    : values(std::move(values)), ranges(std::move(ranges)) {
    // A given set is taken as it stands. A name found only in the maps is then refused by accepts,
    // which looks at the fields first.
    if (fields) {
        this->fields = std::move(*fields);
    } else {
        for (const auto& [name, list] : this->values) {
            this->fields.insert(name);
        }
        for (const auto& [name, range] : this->ranges) {
            this->fields.insert(name);
        }
    }
}

OpenRouterCapabilities OpenRouterCapabilities::fromParameters(const nlohmann::json& parameters) {
    OpenRouterCapabilities result;
    if (!parameters.is_object()) {
        return result;
    }
    for (const auto& [name, parameter] : parameters.items()) {
        // The name is recorded before its description is checked, so a parameter of an unknown
        // type still counts as listed, and accepts then takes any value for it.
        result.fields.insert(name);
        if (!parameter.is_object()) {
            continue;
        }
        const auto type = parameter.find("type");
        if (type == parameter.end() || !type->is_string()) {
            continue;
        }
        if (*type == "enum") {
            std::vector<std::string> list;
            const auto values = parameter.find("values");
            if (values != parameter.end() && values->is_array() &&
                std::all_of(values->begin(), values->end(), [](const nlohmann::json& v) { return v.is_string(); })) {
                for (const auto& v : *values) {
                    list.push_back(v.get<std::string>());
                }
            }
            // Stored even when empty: one value that isn't a string, or no array at all, leaves no
            // list to choose from. accepts then refuses every concrete value but still confirms
            // the bare name.
            result.values[name] = std::move(list);
        } else if (*type == "range") {
            const auto min = parameter.find("min");
            const auto max = parameter.find("max");
            // A missing or non-numeric bound falls back to 0 below and the Int64 maximum above. A
            // lone max of 10 gives 0 to 10; a lone max of -5 would give 0 to -5, so no range is
            // kept and only the name stays.
            const std::int64_t lower = min != parameter.end() && min->is_number() ? clampedInteger(*min) : 0;
            const std::int64_t upper = max != parameter.end() && max->is_number() ? clampedInteger(*max)
                                                                               : std::numeric_limits<std::int64_t>::max();
            if (upper >= lower) {
                result.ranges[name] = Range{lower, upper};
            }
        }
    }
    return result;
}

OpenRouterCapabilities OpenRouterCapabilities::fromEntry(const nlohmann::json& entry) {
    if (entry.is_object()) {
        const auto parameters = entry.find("supported_parameters");
        if (parameters != entry.end() && parameters->is_object()) {
            return fromParameters(*parameters);
        }
    }
    return {};
}

std::vector<nlohmann::json> OpenRouterCapabilities::entries(std::string_view body) {
    // With exceptions turned off, broken JSON comes back as a discarded value.
    const nlohmann::json top = nlohmann::json::parse(body, nullptr, false);
    if (top.is_discarded()) {
        return {};
    }
    auto objects = [](const nlohmann::json& array) -> std::optional<std::vector<nlohmann::json>> {
        // A single element that isn't an object rejects the whole array, so later code can call
        // find on each entry without checking its type.
        if (!array.is_array() ||
            !std::all_of(array.begin(), array.end(), [](const nlohmann::json& v) { return v.is_object(); })) {
            return std::nullopt;
        }
        return std::vector<nlohmann::json>(array.begin(), array.end());
    };
    if (top.is_object()) {
        const auto data = top.find("data");
        if (data != top.end()) {
            if (auto list = objects(*data)) {
                return *list;
            }
        }
        return {};
    }
    return objects(top).value_or(std::vector<nlohmann::json>{});
}

std::optional<OpenRouterCapabilities> OpenRouterCapabilities::find(std::string_view model, std::string_view body) {
    for (const nlohmann::json& entry : entries(body)) {
        const auto id = entry.find("id");
        if (id != entry.end() && id->is_string() && id->get_ref<const std::string&>() == model) {
            // A matching entry without usable parameters gives an empty record, which callers can
            // tell from the nullopt of an unknown model.
            return fromEntry(entry);
        }
    }
    return std::nullopt;
}

bool OpenRouterCapabilities::accepts(const std::string& name, const std::optional<std::string>& value) const {
    if (!fields.contains(name)) {
        return false;
    }
    const auto list = values.find(name);
    // Only value lists are checked: a value for a range parameter passes whatever its bounds.
    if (!value || list == values.end()) {
        return true;
    }
    return std::find(list->second.begin(), list->second.end(), *value) != list->second.end();
}

bool OpenRouterCapabilities::drawsTransparency() const {
    if (!fields.contains("background")) {
        return false;
    }
    const auto list = values.find("background");
    // A listed background without a value list counts as able to be transparent.
    return list == values.end() || std::find(list->second.begin(), list->second.end(), "transparent") != list->second.end();
}

bool OpenRouterCapabilities::drawsRaster() const {
    const auto list = values.find("output_format");
    if (list == values.end()) {
        return true;
    }
    return std::any_of(list->second.begin(), list->second.end(),
                       [](const std::string& v) { return v == "png" || v == "webp" || v == "jpeg"; });
}

std::optional<std::string> OpenRouterCapabilities::resolution() const {
    const auto list = values.find("resolution");
    if (list == values.end()) {
        return std::nullopt;
    }
    std::optional<std::string> best;
    std::int64_t bestDistance = 0;
    for (const std::string& value : list->second) {
        for (const auto& [name, pixels] : resolutionTable) {
            if (name == value) {
                const std::int64_t distance = std::llabs(pixels - 1254);
                // The unset best lets the first known name in, whatever its distance. For "2K",
                // "1K" and "1.5K" the distances are 794, 230 and 282, so "1K" wins. Names outside
                // the table are skipped, and if none is known the result is empty.
                if (!best || distance < bestDistance) {
                    best = value;
                    bestDistance = distance;
                }
            }
        }
    }
    return best;
}

} // namespace korvanta
