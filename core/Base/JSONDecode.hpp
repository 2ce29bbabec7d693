#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Base/StateCoding.hpp"

namespace korvanta {

// Strict typed reading of JSON members, as the state files need it: a present member of the
// wrong type fails, "null" counts as absent, whole numbers accept integer tokens only.
// Failures throw JSONDecode::Error whose text says what is wrong and where.
class JSONDecode {
public:
    class Error : public std::runtime_error {
    public:
        explicit Error(const std::string& what) : std::runtime_error(what) {}
    };

    // The object itself; fails unless the value is an object.
    static const nlohmann::json& object(const nlohmann::json& value, const std::string& where);

    // Present and not null?
    static bool has(const nlohmann::json& object, const char* key);

    static std::string string(const nlohmann::json& object, const char* key);
    static std::optional<std::string> optionalString(const nlohmann::json& object, const char* key);
    static std::int64_t integer(const nlohmann::json& object, const char* key);
    static std::optional<std::int64_t> optionalInteger(const nlohmann::json& object, const char* key);
    static double number(const nlohmann::json& object, const char* key);
    static std::optional<double> optionalNumber(const nlohmann::json& object, const char* key);
    static bool boolean(const nlohmann::json& object, const char* key);
    static std::optional<bool> optionalBoolean(const nlohmann::json& object, const char* key);
    static Date date(const nlohmann::json& object, const char* key);
    static std::optional<Date> optionalDate(const nlohmann::json& object, const char* key);
    static std::optional<std::vector<std::string>> optionalStringList(const nlohmann::json& object, const char* key);
    static std::map<std::string, std::string> stringMap(const nlohmann::json& object, const char* key);
    static std::map<std::string, std::vector<std::string>> stringListMap(const nlohmann::json& object,
                                                                         const char* key);

    // A whole number from a JSON value: integer tokens, and unsigned ones that fit.
    static std::optional<std::int64_t> asInteger(const nlohmann::json& value);
    // Any JSON number as a double.
    static std::optional<double> asNumber(const nlohmann::json& value);

    [[noreturn]] static void fail(const std::string& key, const std::string& what);
};

} // namespace korvanta
