#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvanta::agent {

// Tolerant member readers over decoded agent lines (Claude Code and Codex alike): a member that is
// missing or of another kind reads as absent, never as an exception.
class JSONMembers {
public:
    // The member under `key` when `object` is an object that has it.
    static const nlohmann::json* member(const nlohmann::json& object, std::string_view key);
    // The member when it is a string.
    static std::optional<std::string> string(const nlohmann::json& object, std::string_view key);
    // The member when it is an object.
    static const nlohmann::json* object(const nlohmann::json& object, std::string_view key);
    // The member when it is an object, else an empty object.
    static const nlohmann::json& objectOrEmpty(const nlohmann::json& object, std::string_view key);
    // The member when it is an array.
    static const nlohmann::json* array(const nlohmann::json& object, std::string_view key);
    // The member when it is a boolean.
    static std::optional<bool> boolean(const nlohmann::json& object, std::string_view key);
    // The member when it is a number, as an integer: a floating-point value is cut toward zero
    // and must be finite and within the signed 64-bit range; an unsigned value beyond it is absent.
    static std::optional<std::int64_t> integer(const nlohmann::json& object, std::string_view key);
    static std::optional<std::int64_t> integer(const nlohmann::json& number);
    // Parses one line; nothing when it is not JSON. Never throws.
    static std::optional<nlohmann::json> parse(std::string_view line);
};

} // namespace korvanta::agent
