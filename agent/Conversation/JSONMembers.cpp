#include "agent/Conversation/JSONMembers.hpp"

#include <cmath>
#include <limits>

namespace korvanta::agent {

const nlohmann::json* JSONMembers::member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> JSONMembers::string(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = member(object, key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return value->get_ref<const std::string&>();
}

const nlohmann::json* JSONMembers::object(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = member(object, key);
    return value && value->is_object() ? value : nullptr;
}

const nlohmann::json& JSONMembers::objectOrEmpty(const nlohmann::json& object, std::string_view key) {
    static const nlohmann::json empty = nlohmann::json::object();
    const nlohmann::json* value = JSONMembers::object(object, key);
    return value ? *value : empty;
}

const nlohmann::json* JSONMembers::array(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = member(object, key);
    return value && value->is_array() ? value : nullptr;
}

std::optional<bool> JSONMembers::boolean(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = member(object, key);
    if (!value || !value->is_boolean()) {
        return std::nullopt;
    }
    return value->get<bool>();
}

std::optional<std::int64_t> JSONMembers::integer(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = member(object, key);
    return value ? integer(*value) : std::nullopt;
}

std::optional<std::int64_t> JSONMembers::integer(const nlohmann::json& number) {
    if (number.is_number_integer() && !number.is_number_unsigned()) {
        return number.get<std::int64_t>();
    }
    if (number.is_number_unsigned()) {
        auto value = number.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(value);
    }
    if (number.is_number_float()) {
        double value = std::trunc(number.get<double>());
        // 2^63 is exactly representable; every double below it (and at or above -2^63) fits.
        if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

std::optional<nlohmann::json> JSONMembers::parse(std::string_view line) {
    nlohmann::json value = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

} // namespace korvanta::agent
