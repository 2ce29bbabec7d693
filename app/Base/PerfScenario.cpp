/*
 * Reads the scenario name in two tests, first the command line and then the environment, so that a
 * normal launch ignores the variable altogether; the answer is kept for the whole process.
 */
#include "app/Base/PerfScenario.hpp"

#include <QCoreApplication>
#include <QStringList>

namespace korvanta::app {

std::optional<std::string> PerfScenario::of(bool background, const Environment& environment) {
    if (!background) {
        return std::nullopt;
    }
    return nonEmptyValue(environment, "KORVANTA_PERF_DRIVE");
}

const std::optional<std::string>& PerfScenario::current() {
    // Without an application object the launch counts as not background, and that answer would
    // stay, so the first call belongs after its creation.
    static const std::optional<std::string> scenario = [] {
        const bool background = QCoreApplication::instance() != nullptr &&
                                QCoreApplication::arguments().contains(QStringLiteral("--background"));
        return of(background, currentEnvironment());
    }();
    return scenario;
}

} // namespace korvanta::app
