#pragma once

#include <chrono>
#include <optional>
#include <vector>

namespace korvanta::app {

// The "Copied" confirmation of a copy button: every press shows it at once and takes it away
// `shown()` after that press, whether or not the button was pressed again meanwhile (a later
// press does not hold it up). Pure: the caller tells the time.
class CopyConfirmation {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds standard{1600};

    explicit CopyConfirmation(std::chrono::milliseconds shown = standard) : shown_(shown) {}
    std::chrono::milliseconds shown() const { return shown_; }
    // How long a press shows the confirmation from now on.
    void setShown(std::chrono::milliseconds shown) { shown_ = shown; }

    void press(Clock::time_point now);
    // Whether the confirmation shows at `now`.
    bool copied(Clock::time_point now) const;
    // When it next changes after `now`; nothing when no press waits for its end.
    std::optional<Clock::time_point> nextChange(Clock::time_point now) const;

private:
    std::chrono::milliseconds shown_;
    std::vector<Clock::time_point> presses_;
};

} // namespace korvanta::app
