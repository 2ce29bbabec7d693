/*
 * Turns a time budget and its start into a deadline, and cuts the timeout of a single try to what
 * is left before it. An absent deadline means no limit.
 */
#include "core/Generator/RenderBudget.hpp"

#include <algorithm>
#include <cmath>

#include "core/Base/NumberText.hpp"

namespace korvanta {

namespace {

// Finite, so tryTimeout can take the minimum without a special case.
constexpr double unlimited = 1e9;

} // namespace

// NaN, infinite and negative budgets are all stored as 0.
RenderBudget::RenderBudget(double seconds, Clock::time_point start)
    : seconds_(std::isfinite(seconds) && seconds > 0 ? seconds : 0), start_(start) {}

RenderBudget::Deadline RenderBudget::deadline() const { return deadline(0); }

RenderBudget::Deadline RenderBudget::deadline(double margin) const {
    if (!limited()) {
        return std::nullopt;
    }
    // A negative margin counts as 0, and one above the budget puts the deadline at the start,
    // never before it.
    const double span = std::max(0.0, seconds_ - std::max(0.0, margin));
    return start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(span));
}

std::string RenderBudget::spentText() const { return "the time budget of " + secondsText(seconds_) + " ran out"; }

double RenderBudget::left(const Deadline& deadline) {
    if (!deadline) {
        return unlimited;
    }
    return std::max(0.0, std::chrono::duration<double>(*deadline - Clock::now()).count());
}

double RenderBudget::tryTimeout(double timeout, const Deadline& deadline) {
    return std::min(timeout, left(deadline));
}

std::string RenderBudget::secondsText(double seconds) {
    // Rounds to tenths first, so 1.96 becomes 2 and takes the whole-number form.
    const double rounded = std::round(seconds * 10) / 10;
    return (rounded == std::floor(rounded) ? NumberText::integer(static_cast<std::int64_t>(rounded))
                                           : NumberText::fixed(rounded, 1)) +
           " s";
}

} // namespace korvanta
