#include "core/Store/SetID.hpp"

#include <charconv>

namespace korvanta {

std::string SetID::make(std::int64_t number) {
    std::string digits = std::to_string(number < 0 ? -number : number);
    while (digits.size() < 3) {
        digits.insert(digits.begin(), '0');
    }
    return std::string("set-") + (number < 0 ? "-" : "") + digits;
}

std::optional<std::int64_t> SetID::number(std::string_view id) {
    constexpr std::string_view prefix = "set-";
    if (id.substr(0, prefix.size()) != prefix) {
        return std::nullopt;
    }
    std::string_view rest = id.substr(prefix.size());
    if (rest.size() < 3) {
        return std::nullopt;
    }
    for (char c : rest) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || end != rest.data() + rest.size()) {
        return std::nullopt;
    }
    return value;
}

bool SetID::newestFirst(std::string_view a, std::string_view b) {
    auto na = number(a);
    auto nb = number(b);
    if (na && nb && *na != *nb) {
        return *na > *nb;
    }
    if (na && !nb) {
        return true;
    }
    if (!na && nb) {
        return false;
    }
    return a > b;
}

} // namespace korvanta
