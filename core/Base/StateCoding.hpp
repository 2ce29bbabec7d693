#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvanta {

// An instant; state files hold it as UTC ISO 8601 in whole seconds.
using Date = std::chrono::system_clock::time_point;

// The JSON coding and date format of every state file.
class StateCoding {
public:
    // The pretty, sorted, "/"-unescaped text of a value followed by one line feed.
    static std::string encode(const nlohmann::json& value);
    // Parses bytes into a JSON tree; throws JSONDecode::Error with the parser's description.
    static nlohmann::json parse(std::string_view bytes);

    // 2025-03-04T05:06:07Z: UTC, no fraction (the whole second the instant falls in).
    static std::string formatDate(Date date);
    // Reads the form formatDate writes, or the same with fractional seconds; nothing otherwise.
    static std::optional<Date> parseDate(std::string_view text);
    // An RFC 3339 date-time as other services send it: the form parseDate reads, or the same with
    // a "+hh:mm" or "-hh:mm" offset in place of "Z", and 60 allowed as a leap second.
    static std::optional<Date> parseInternetDate(std::string_view text);
    // Floors the seconds since 1970 to a whole number.
    static Date wholeSeconds(Date date);
    // The current time, whole seconds.
    static Date now() { return wholeSeconds(std::chrono::system_clock::now()); }

    // Seconds since 1970 as a date, when the value is finite and within the range a date holds.
    static std::optional<Date> dateFromSeconds(double seconds);
    // Seconds since 1970 of a date, with the fraction.
    static double secondsSince1970(Date date);
};

} // namespace korvanta
