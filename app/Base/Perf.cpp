#include "app/Base/Perf.hpp"

#include <atomic>
#include <string>

#include "core/Base/NumberText.hpp"

namespace korvanta::app {

namespace {

std::atomic<std::uint64_t> nextInterval{1};

QString elapsedText(const Perf::IntervalState& state) {
    const auto elapsed = std::chrono::steady_clock::now() - state.start;
    const double milliseconds = std::chrono::duration<double, std::milli>(elapsed).count();
    return QString::fromStdString(NumberText::fixed(milliseconds, 3) + " ms");
}

QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

} // namespace

std::string_view Perf::name(Tick tick) {
    switch (tick) {
    case Tick::jobs:
        return "jobs";
    case Tick::builds:
        return "builds";
    case Tick::lingering:
        return "lingering";
    case Tick::retire:
        return "retire";
    case Tick::prune:
        return "prune";
    }
    return "tick";
}

const QLoggingCategory& Perf::signposter() {
    // Created once; debug lines (the marks) are off until a logging rule enables them.
    static const QLoggingCategory category("app.korvanta.Korvanta.HotPath", QtInfoMsg);
    return category;
}

bool Perf::enabled() { return signposter().isDebugEnabled(); }

Perf::IntervalState Perf::begin(Name name) {
    IntervalState state{nextInterval.fetch_add(1, std::memory_order_relaxed), std::chrono::steady_clock::now()};
    if (enabled()) {
        qCDebug(signposter()).noquote().nospace() << "begin " << text(name.text()) << " #" << state.id;
    }
    return state;
}

void Perf::end(Name name, const IntervalState& state) {
    if (enabled()) {
        qCDebug(signposter()).noquote().nospace()
            << "end " << text(name.text()) << " #" << state.id << " " << elapsedText(state);
    }
}

void Perf::end(Name name, const IntervalState& state, long counts, long second) {
    if (enabled()) {
        qCDebug(signposter()).noquote().nospace() << "end " << text(name.text()) << " #" << state.id << " "
                                                  << elapsedText(state) << " " << counts << "/" << second;
    }
}

void Perf::end(Name name, const IntervalState& state, std::string_view message) {
    if (enabled()) {
        qCDebug(signposter()).noquote().nospace() << "end " << text(name.text()) << " #" << state.id << " "
                                                  << elapsedText(state) << " " << text(message);
    }
}

void Perf::event(Name name, std::string_view message) {
    if (enabled()) {
        qCDebug(signposter()).noquote().nospace() << "event " << text(name.text()) << " " << text(message);
    }
}

void Perf::event(Name name) {
    if (enabled()) {
        qCDebug(signposter()).noquote().nospace() << "event " << text(name.text());
    }
}

void Perf::tick(Tick tick) {
    if (enabled()) {
        qCDebug(signposter()).noquote().nospace() << "event tick " << text(name(tick));
    }
}

} // namespace korvanta::app
