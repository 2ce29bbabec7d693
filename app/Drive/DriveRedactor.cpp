#include "app/Drive/DriveRedactor.hpp"

#include <algorithm>

namespace korvanta {

namespace {

bool tokenCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// "sk-" at the start of a word followed by at least 16 token characters: the shape of the
// image services' keys.
std::string withoutKeyShapedTokens(std::string text) {
    constexpr std::size_t tail = 16;
    std::size_t at = 0;
    while ((at = text.find("sk-", at)) != std::string::npos) {
        bool wordStart = at == 0 || !tokenCharacter(text[at - 1]);
        std::size_t end = at + 3;
        while (end < text.size() && tokenCharacter(text[end])) {
            ++end;
        }
        if (wordStart && end - at - 3 >= tail) {
            text.replace(at, end - at, DriveRedactor::mark);
            at += DriveRedactor::mark.size();
        } else {
            at = end;
        }
    }
    return text;
}

} // namespace

DriveRedactor DriveRedactor::fromEnvironment(const Environment& environment) {
    DriveRedactor redactor;
    constexpr std::string_view prefix = "KORVANTA_";
    constexpr std::string_view suffix = "_API_KEY";
    for (const auto& [name, value] : environment) {
        if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix)) {
            redactor.addSecret(value);
        }
    }
    return redactor;
}

void DriveRedactor::addSecret(std::string secret) {
    if (secret.size() < shortestSecret || std::find(secrets_.begin(), secrets_.end(), secret) != secrets_.end()) {
        return;
    }
    secrets_.push_back(std::move(secret));
    std::stable_sort(secrets_.begin(), secrets_.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string DriveRedactor::redacted(std::string_view text) const {
    std::string result(text);
    for (const std::string& secret : secrets_) {
        std::size_t at = 0;
        while ((at = result.find(secret, at)) != std::string::npos) {
            result.replace(at, secret.size(), mark);
            at += mark.size();
        }
    }
    return withoutKeyShapedTokens(std::move(result));
}

nlohmann::json DriveRedactor::redactedValue(const nlohmann::json& value) const {
    if (value.is_string()) {
        return redacted(value.get_ref<const std::string&>());
    }
    if (value.is_array()) {
        nlohmann::json list = nlohmann::json::array();
        for (const nlohmann::json& item : value) {
            list.push_back(redactedValue(item));
        }
        return list;
    }
    if (value.is_object()) {
        nlohmann::json object = nlohmann::json::object();
        for (auto member = value.begin(); member != value.end(); ++member) {
            object[redacted(member.key())] = redactedValue(member.value());
        }
        return object;
    }
    return value;
}

} // namespace korvanta
