#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace korvanta {

// The wall time one call of the tool may take, counted from its start: every try of every
// image request, the waits between tries and the repairs after them end by its deadline. A
// budget of 0 seconds is none.
class RenderBudget {
public:
    using Clock = std::chrono::steady_clock;
    using Deadline = std::optional<Clock::time_point>;

    // The budget ended work that was under way, or left no time to start it. Its text says what
    // was cut ("Custom endpoint (127.0.0.1:8765) did not answer before the time budget ran out").
    class Spent : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    RenderBudget() = default;
    explicit RenderBudget(double seconds, Clock::time_point start = Clock::now());

    double seconds() const { return seconds_; }
    bool limited() const { return seconds_ > 0; }
    Deadline deadline() const;
    // The deadline moved `margin` seconds earlier (for work that must leave time after it).
    Deadline deadline(double margin) const;
    // Seconds left; a very large number without a budget, never below 0.
    double remaining() const { return left(deadline()); }
    bool spent() const { return limited() && remaining() <= 0; }
    // "the time budget of 60 s ran out"
    std::string spentText() const;

    // Seconds until the deadline, never below 0; a very large number without one.
    static double left(const Deadline& deadline);
    // The seconds one try may take: `timeout`, cut to what is left before the deadline.
    static double tryTimeout(double timeout, const Deadline& deadline);
    // A whole number of seconds for messages ("60 s", "2.5 s").
    static std::string secondsText(double seconds);

private:
    double seconds_ = 0;
    Clock::time_point start_{};
};

} // namespace korvanta
