/*
 * Looks for the launch option in Qt's argument list, so the QCoreApplication must exist before the
 * first call fixes the answer.
 */
#include "app/Agent/MockAgent.hpp"

#include <QCoreApplication>

namespace korvanta::app {

bool MockAgent::enabled() {
    static const bool value = enabledBy(QCoreApplication::arguments());
    return value;
}

bool MockAgent::enabledBy(const QStringList& arguments) {
    qsizetype index = arguments.indexOf(QStringLiteral("--agent"));
    return index >= 0 && index + 1 < arguments.size() && arguments[index + 1] == QStringLiteral("mock");
}

} // namespace korvanta::app
