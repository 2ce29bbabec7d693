#include "agent/Conversation/JSONValue.hpp"

#include <cmath>
#include <limits>

#include "core/Base/JSONWriter.hpp"

namespace korvanta::agent {

namespace {

JSONValue convert(const nlohmann::json& node, int depth) {
    using Type = nlohmann::json::value_t;
    switch (node.type()) {
    case Type::string:
        return JSONValue(node.get_ref<const std::string&>());
    case Type::boolean:
        return JSONValue(node.get<bool>());
    case Type::number_float:
        return JSONValue(node.get<double>());
    case Type::number_integer:
        return JSONValue(node.get<std::int64_t>());
    case Type::number_unsigned: {
        auto value = node.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return JSONValue(static_cast<std::int64_t>(value));
        }
        return JSONValue(static_cast<double>(value));
    }
    case Type::array: {
        if (depth >= JSONValue::maxDepth) {
            return JSONValue();
        }
        JSONValue::Array elements;
        elements.reserve(node.size());
        for (const auto& element : node) {
            elements.push_back(convert(element, depth + 1));
        }
        return JSONValue(std::move(elements));
    }
    case Type::object: {
        if (depth >= JSONValue::maxDepth) {
            return JSONValue();
        }
        JSONValue::Object members;
        for (const auto& [key, value] : node.items()) {
            members.emplace(key, convert(value, depth + 1));
        }
        return JSONValue(std::move(members));
    }
    default:
        return JSONValue();
    }
}

} // namespace

JSONValue::JSONValue(const nlohmann::json& node) : JSONValue(convert(node, 0)) {}

nlohmann::json JSONValue::any() const {
    switch (kind()) {
    case Kind::bool_:
        return std::get<bool>(storage_);
    case Kind::int_:
        return std::get<std::int64_t>(storage_);
    case Kind::double_:
        return std::get<double>(storage_);
    case Kind::string:
        return std::get<std::string>(storage_);
    case Kind::array: {
        auto out = nlohmann::json::array();
        for (const auto& element : std::get<Array>(storage_)) {
            out.push_back(element.any());
        }
        return out;
    }
    case Kind::object: {
        auto out = nlohmann::json::object();
        for (const auto& [key, value] : std::get<Object>(storage_)) {
            out[key] = value.any();
        }
        return out;
    }
    case Kind::null:
        break;
    }
    return nullptr;
}

const JSONValue* JSONValue::operator[](std::string_view key) const {
    const auto* members = object();
    if (members == nullptr) {
        return nullptr;
    }
    auto found = members->find(std::string(key));
    return found == members->end() ? nullptr : &found->second;
}

std::optional<std::string> JSONValue::string() const {
    if (const auto* text = std::get_if<std::string>(&storage_)) {
        return *text;
    }
    return std::nullopt;
}

std::optional<bool> JSONValue::bool_() const {
    if (const auto* value = std::get_if<bool>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

const JSONValue::Array* JSONValue::array() const { return std::get_if<Array>(&storage_); }

const JSONValue::Object* JSONValue::object() const { return std::get_if<Object>(&storage_); }

std::optional<double> JSONValue::double_() const {
    if (const auto* value = std::get_if<double>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::int_() const {
    if (const auto* value = std::get_if<std::int64_t>(&storage_)) {
        return *value;
    }
    if (const auto* value = std::get_if<double>(&storage_)) {
        // -2^63 <= value < 2^63, and whole; NaN fails every comparison.
        constexpr double lower = -9223372036854775808.0;
        constexpr double upper = 9223372036854775808.0;
        if (*value >= lower && *value < upper && std::trunc(*value) == *value) {
            return static_cast<std::int64_t>(*value);
        }
    }
    return std::nullopt;
}

bool JSONValue::isEmpty() const {
    switch (kind()) {
    case Kind::string:
        return std::get<std::string>(storage_).empty();
    case Kind::array:
        return std::get<Array>(storage_).empty();
    case Kind::object:
        return std::get<Object>(storage_).empty();
    case Kind::null:
        return true;
    default:
        return false;
    }
}

std::optional<std::string> JSONValue::preferredString() const {
    const auto* members = object();
    if (members == nullptr) {
        return std::nullopt;
    }
    static constexpr const char* preferred[] = {"name", "title", "id",   "icon", "set",
                                                "query", "text", "path", "file"};
    for (const char* key : preferred) {
        if (const auto* value = (*this)[key]) {
            if (const auto* text = value->stringPointer(); text != nullptr && !text->empty()) {
                return *text;
            }
        }
    }
    // std::map keeps its keys in plain byte order, which for UTF-8 is code-point order.
    for (const auto& [key, value] : *members) {
        if (const auto* text = value.stringPointer(); text != nullptr && !text->empty()) {
            return *text;
        }
    }
    return std::nullopt;
}

JSONValue JSONValue::settingDestination(std::string_view destination) const {
    const auto* elements = array();
    if (elements == nullptr) {
        return *this;
    }
    Array out;
    out.reserve(elements->size());
    for (const auto& element : *elements) {
        if (const auto* members = element.object()) {
            Object changed = *members;
            changed.insert_or_assign("destination", JSONValue(std::string(destination)));
            out.emplace_back(std::move(changed));
        } else {
            out.push_back(element);
        }
    }
    return JSONValue(std::move(out));
}

std::string JSONValue::rendered(bool pretty) const {
    if (const auto* text = stringPointer()) {
        return *text;
    }
    try {
        return JSONWriter::write(any(), {pretty, false});
    } catch (...) {
        return {};
    }
}

bool operator==(const JSONValue& a, const JSONValue& b) { return a.storage_ == b.storage_; }

} // namespace korvanta::agent
