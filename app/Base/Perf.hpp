#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>

#include <QLoggingCategory>

namespace korvanta::app {

// The application's named performance marks: intervals, events and ticks written as debug
// lines of the log category "app.korvanta.Korvanta.HotPath". The category is off unless a
// logging rule turns it on (QT_LOGGING_RULES="app.korvanta.Korvanta.HotPath.debug=true"); then
// each mark costs one enabled-test. Every name is a compile-time constant text, and no mark
// carries user data.
class Perf {
public:
    Perf() = delete;

    // A mark's name; only string literals convert to it.
    class Name {
    public:
        template <std::size_t N>
        consteval Name(const char (&text)[N]) : text_(text, N - 1) {}
        std::string_view text() const { return text_; }

    private:
        std::string_view text_;
    };

    // What `begin` hands out and `end` takes back: the interval's own identifier and its start.
    struct IntervalState {
        std::uint64_t id = 0;
        std::chrono::steady_clock::time_point start;
    };

    // An interval kept open across calls, with the name it was begun with.
    struct Interval {
        Name name;
        IntervalState state;
    };

    // The periodic timers that announce each pass.
    enum class Tick { jobs, builds, lingering, retire, prune };
    static constexpr std::array<Tick, 5> allTicks = {Tick::jobs, Tick::builds, Tick::lingering, Tick::retire,
                                                     Tick::prune};
    static std::string_view name(Tick tick);

    // The one log category of the marks.
    static const QLoggingCategory& signposter();
    static bool enabled();

    // Begins an interval with a fresh identifier; the state is usable also when nothing records.
    static IntervalState begin(Name name);
    static void end(Name name, const IntervalState& state);
    // Ends the interval with the message "a/b".
    static void end(Name name, const IntervalState& state, long counts, long second);
    // Ends the interval with a message (a constant word or figures, never user data).
    static void end(Name name, const IntervalState& state, std::string_view message);
    static void event(Name name);
    // An event with a message (a constant word or figures, never user data).
    static void event(Name name, std::string_view message);
    // An event named "tick" whose message is the tick's name.
    static void tick(Tick tick);
};

} // namespace korvanta::app
