#include "app/Chat/RetryText.hpp"

#include <array>

#include "app/Chat/ChatText.hpp"
#include "app/Chat/RetryWatch.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta::app {

namespace {

bool containsAny(const std::string& lower, std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) {
        if (lower.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string service(agent::Harness harness) { return ChatText::agentName(harness) + "'s service"; }

// "2/5" of "Reconnecting... 2/5"; nothing without a count.
std::optional<std::string> count(std::string_view text) {
    constexpr std::string_view head = "Reconnecting...";
    if (text.substr(0, head.size()) != head) {
        return std::nullopt;
    }
    std::string_view rest = text.substr(head.size());
    while (!rest.empty() && rest.front() == ' ') {
        rest.remove_prefix(1);
    }
    std::size_t end = 0;
    while (end < rest.size() && ((rest[end] >= '0' && rest[end] <= '9') || rest[end] == '/')) {
        ++end;
    }
    const std::string_view found = rest.substr(0, end);
    const std::size_t slash = found.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == found.size()) {
        return std::nullopt;
    }
    return std::string(found);
}

} // namespace

std::optional<std::string> RetryText::cause(std::string_view raw) {
    const std::string lower = TextRules::lowercased(raw);
    // The order matters: a dropped stream whose address could not be looked up is offline.
    if (containsAny(lower, {"waiting for network", "failed to lookup address", "name does not resolve",
                            "name or service not known", "temporary failure in name resolution", "dns error",
                            "network is unreachable", "no route to host", "error sending request", "getaddrinfo",
                            "enotfound", "eai_again", "could not resolve host"})) {
        return "no network connection";
    }
    if (containsAny(lower, {"timed out", "timeout"})) {
        return "the connection timed out";
    }
    if (containsAny(lower, {"connection refused", "econnrefused"})) {
        return "the connection was refused";
    }
    if (containsAny(lower, {"certificate", "tls handshake", "ssl"})) {
        return "no secure connection could be made";
    }
    if (containsAny(lower, {"429", "too many requests", "rate limit", "rate_limit"})) {
        return "the service is busy";
    }
    if (containsAny(lower, {"internal server error", "bad gateway", "service unavailable", "gateway timeout",
                            "overloaded", "status 500", "status 502", "status 503", "status 504", "status 529"})) {
        return "the service is unavailable";
    }
    if (containsAny(lower, {"stream disconnected", "connection reset", "broken pipe", "econnreset",
                            "connection closed"})) {
        return "the connection dropped";
    }
    return std::nullopt;
}

RetryText::Shown RetryText::retrying(agent::Harness harness, const std::string& text,
                                     const std::optional<std::string>& detail) {
    const std::string raw = RetryWatch::reasonOf(text, detail);
    const std::optional<std::string> why = cause(raw);
    const std::optional<std::string> counted = count(raw);
    const bool reconnecting = raw.rfind("Reconnecting...", 0) == 0;
    if (!reconnecting && !why) {
        return {text, detail};
    }
    std::string shown = reconnecting ? "Reconnecting to " + service(harness) : ChatText::agentName(harness) + " tries again";
    if (counted) {
        shown += " (" + *counted + ")";
    }
    if (why) {
        shown += ": " + *why;
    }
    return {shown, raw};
}

std::string RetryText::stopped(agent::Harness harness, std::string_view raw) {
    std::string text = ChatText::agentName(harness) + " could not reach its service";
    if (auto why = cause(raw)) {
        text += ": " + *why;
    }
    return text;
}

} // namespace korvanta::app
