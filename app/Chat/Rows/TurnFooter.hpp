#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvanta::app {

// The line that closes a turn: "Stopped", the error, the duration, the cost or token count,
// joined by " · ". Numbers always use "." as decimal separator, whatever the locale.
struct TurnFooter {
    std::optional<std::int64_t> durationMs = std::nullopt;
    // US dollars.
    std::optional<double> cost = std::nullopt;
    std::optional<std::int64_t> tokens = std::nullopt;
    // The turn was interrupted.
    bool stopped = false;
    // The failed turn's error text, already clipped by the producer.
    std::optional<std::string> error = std::nullopt;

    // The whole footer line; empty when nothing is set.
    std::string text() const;

    // "3.2 s", "1 min 34 s"
    static std::string duration(std::int64_t milliseconds);
    // "$0.042", "$0.42"
    static std::string money(double dollars);
    // "999 tokens", "1.0k tokens", "1.0M tokens" (the member `tokens` holds the count itself).
    static std::string tokensText(std::int64_t count);

    bool operator==(const TurnFooter&) const = default;
};

} // namespace korvanta::app
