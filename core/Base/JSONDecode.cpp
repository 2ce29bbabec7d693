#include "core/Base/JSONDecode.hpp"

#include <limits>

namespace korvanta {

namespace {

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

const char* typeName(const nlohmann::json& value) { return value.type_name(); }

} // namespace

void JSONDecode::fail(const std::string& key, const std::string& what) {
    throw Error("Value for key \"" + key + "\": " + what);
}

const nlohmann::json& JSONDecode::object(const nlohmann::json& value, const std::string& where) {
    if (!value.is_object()) {
        throw Error("Expected an object " + where + " but found " + typeName(value));
    }
    return value;
}

bool JSONDecode::has(const nlohmann::json& object, const char* key) { return member(object, key) != nullptr; }

std::optional<std::int64_t> JSONDecode::asInteger(const nlohmann::json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(u);
        }
    }
    return std::nullopt;
}

std::optional<double> JSONDecode::asNumber(const nlohmann::json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    return std::nullopt;
}

std::optional<std::string> JSONDecode::optionalString(const nlohmann::json& object, const char* key) {
    const auto* value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        fail(key, std::string("expected a string but found ") + typeName(*value));
    }
    return value->get<std::string>();
}

std::string JSONDecode::string(const nlohmann::json& object, const char* key) {
    auto value = optionalString(object, key);
    if (!value) {
        fail(key, "no value associated with the key");
    }
    return *value;
}

std::optional<std::int64_t> JSONDecode::optionalInteger(const nlohmann::json& object, const char* key) {
    const auto* value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    auto number = asInteger(*value);
    if (!number) {
        fail(key, std::string("expected a whole number but found ") + typeName(*value));
    }
    return number;
}

std::int64_t JSONDecode::integer(const nlohmann::json& object, const char* key) {
    auto value = optionalInteger(object, key);
    if (!value) {
        fail(key, "no value associated with the key");
    }
    return *value;
}

std::optional<double> JSONDecode::optionalNumber(const nlohmann::json& object, const char* key) {
    const auto* value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    auto number = asNumber(*value);
    if (!number) {
        fail(key, std::string("expected a number but found ") + typeName(*value));
    }
    return number;
}

double JSONDecode::number(const nlohmann::json& object, const char* key) {
    auto value = optionalNumber(object, key);
    if (!value) {
        fail(key, "no value associated with the key");
    }
    return *value;
}

std::optional<bool> JSONDecode::optionalBoolean(const nlohmann::json& object, const char* key) {
    const auto* value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_boolean()) {
        fail(key, std::string("expected a boolean but found ") + typeName(*value));
    }
    return value->get<bool>();
}

bool JSONDecode::boolean(const nlohmann::json& object, const char* key) {
    auto value = optionalBoolean(object, key);
    if (!value) {
        fail(key, "no value associated with the key");
    }
    return *value;
}

std::optional<Date> JSONDecode::optionalDate(const nlohmann::json& object, const char* key) {
    auto text = optionalString(object, key);
    if (!text) {
        const auto* value = member(object, key);
        if (value) {
            fail(key, std::string("expected a date string but found ") + typeName(*value));
        }
        return std::nullopt;
    }
    auto date = StateCoding::parseDate(*text);
    if (!date) {
        fail(key, "Not an ISO 8601 date: " + *text);
    }
    return date;
}

Date JSONDecode::date(const nlohmann::json& object, const char* key) {
    const auto* value = member(object, key);
    if (!value) {
        fail(key, "no value associated with the key");
    }
    return *optionalDate(object, key);
}

std::optional<std::vector<std::string>> JSONDecode::optionalStringList(const nlohmann::json& object,
                                                                       const char* key) {
    const auto* value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_array()) {
        fail(key, std::string("expected an array but found ") + typeName(*value));
    }
    std::vector<std::string> list;
    list.reserve(value->size());
    for (const auto& item : *value) {
        if (!item.is_string()) {
            fail(key, std::string("expected an array of strings but found ") + typeName(item));
        }
        list.push_back(item.get<std::string>());
    }
    return list;
}

std::map<std::string, std::string> JSONDecode::stringMap(const nlohmann::json& object, const char* key) {
    const auto* value = member(object, key);
    std::map<std::string, std::string> map;
    if (!value) {
        return map;
    }
    if (!value->is_object()) {
        fail(key, std::string("expected an object but found ") + typeName(*value));
    }
    for (const auto& [name, item] : value->items()) {
        if (!item.is_string()) {
            fail(std::string(key) + "." + name, std::string("expected a string but found ") + typeName(item));
        }
        map.emplace(name, item.get<std::string>());
    }
    return map;
}

std::map<std::string, std::vector<std::string>> JSONDecode::stringListMap(const nlohmann::json& object,
                                                                          const char* key) {
    const auto* value = member(object, key);
    std::map<std::string, std::vector<std::string>> map;
    if (!value) {
        return map;
    }
    if (!value->is_object()) {
        fail(key, std::string("expected an object but found ") + typeName(*value));
    }
    for (const auto& [name, item] : value->items()) {
        std::string path = std::string(key) + "." + name;
        if (!item.is_array()) {
            fail(path, std::string("expected an array but found ") + typeName(item));
        }
        std::vector<std::string> list;
        for (const auto& id : item) {
            if (!id.is_string()) {
                fail(path, std::string("expected an array of strings but found ") + typeName(id));
            }
            list.push_back(id.get<std::string>());
        }
        map.emplace(name, std::move(list));
    }
    return map;
}

} // namespace korvanta
