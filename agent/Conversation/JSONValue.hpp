#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvanta::agent {

// A self-contained JSON value with seven cases. Integers and doubles stay apart (integer 1 is
// not double 1.0), and booleans are never numbers. Free-form JSON of both agent protocols
// (tool inputs, permission suggestions, request parameters) travels as this value.
class JSONValue {
public:
    enum class Kind { bool_, int_, double_, string, array, object, null };

    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue>;

    // Nesting deeper than this converts to null, so that a hostile line cannot exhaust the
    // reading thread's stack in conversion, comparison, rendering or destruction.
    static constexpr int maxDepth = 512;

    JSONValue() noexcept : storage_(nullptr) {}
    JSONValue(std::nullptr_t) noexcept : storage_(nullptr) {}
    template <std::same_as<bool> B>
    JSONValue(B value) : storage_(static_cast<bool>(value)) {}
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    JSONValue(I value) : storage_(static_cast<std::int64_t>(value)) {}
    template <std::floating_point F>
    JSONValue(F value) : storage_(static_cast<double>(value)) {}
    JSONValue(std::string value) : storage_(std::move(value)) {}
    JSONValue(std::string_view value) : storage_(std::string(value)) {}
    JSONValue(const char* value) : storage_(std::string(value)) {}
    JSONValue(Array value) : storage_(std::move(value)) {}
    JSONValue(Object value) : storage_(std::move(value)) {}

    // Converts one node of a decoded tree (booleans before numbers; an unsigned number beyond
    // the signed 64-bit range becomes a double). Never fails: anything else becomes null.
    explicit JSONValue(const nlohmann::json& node);

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    // The value as a tree for the JSON writer.
    nlohmann::json any() const;

    // The member under `key` of an object; null pointer for other cases and missing keys.
    const JSONValue* operator[](std::string_view key) const;

    // Typed accessors, absent when the case does not match.
    std::optional<std::string> string() const;
    std::optional<bool> bool_() const;
    const Array* array() const;
    // The integer, or a double's value when it is whole and within the signed 64-bit range.
    std::optional<std::int64_t> int_() const;
    // Reading the payloads of the double and object cases.
    std::optional<double> double_() const;
    const Object* object() const;
    const std::string* stringPointer() const { return std::get_if<std::string>(&storage_); }

    bool isEmpty() const;
    // A one-line label of an object: the first non-empty string among the preferred keys, else
    // among all keys in sorted order.
    std::optional<std::string> preferredString() const;
    // For an array, every object element gets the member "destination" set to `destination`.
    JSONValue settingDestination(std::string_view destination) const;
    // A string as its own text; anything else as JSON with sorted keys and "/" unescaped.
    std::string rendered(bool pretty) const;

    friend bool operator==(const JSONValue& a, const JSONValue& b);

private:
    std::variant<bool, std::int64_t, double, std::string, Array, Object, std::nullptr_t> storage_;
};

} // namespace korvanta::agent
