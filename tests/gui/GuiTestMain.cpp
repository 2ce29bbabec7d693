// The views' tests: one GUI application object for the whole run, the QML modules linked in.
#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include "app/App/WindowTypes.hpp"
#include "app/Look/Look.hpp"
#include "app/Shell/ShellTypes.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // CTest runs it with the test environment; run by hand it needs no display either.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    korvanta::app::Look::prepare();
    korvanta::app::WindowTypes::registerTypes();
    korvanta::app::ShellTypes::registerTypes();
    return RUN_ALL_TESTS();
}
