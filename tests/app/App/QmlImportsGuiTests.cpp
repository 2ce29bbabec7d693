// Every QML file of the application's modules, and the Qt Quick dialogs they open on demand,
// compiles in a fresh engine: each import resolves to an installed module and each type exists.
// A module whose Debian package is missing (scripts/setup installs them) fails here, in CI,
// instead of on a user's first "Open…".
#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QUrl>

#include <memory>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/Look/Look.hpp"
#include "app/Settings/SettingsTypes.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/InstalledModules.hpp"

namespace korvanta::app {
namespace {

// The QML files under a folder (a resource folder such as ":/qt/qml/Korvanta", or a folder on
// disk), as URLs, in name order.
std::vector<QUrl> qmlFiles(const QString& folder) {
    std::vector<QUrl> files;
    QDirIterator it(folder, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.push_back(path.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + path) : QUrl::fromLocalFile(path));
    }
    std::sort(files.begin(), files.end(), [](const QUrl& a, const QUrl& b) { return a.toString() < b.toString(); });
    return files;
}

// What compiling one document says is wrong, one line per error; empty when it compiles.
QStringList compileErrors(QQmlComponent& component) {
    test::waitUntil([&] { return !component.isLoading(); });
    QStringList errors;
    for (const QQmlError& error : component.errors()) {
        errors.append(error.toString());
    }
    return errors;
}

QStringList compileErrors(QQmlEngine& engine, const QUrl& url) {
    QQmlComponent component(&engine, url, QQmlComponent::PreferSynchronous);
    return compileErrors(component);
}

// The Qt Quick dialog types a document declares ("FolderDialog", ...): their implementation is
// loaded only when the dialog first opens.
QStringList dialogTypes(const QUrl& url) {
    QFile file(url.isLocalFile() ? url.toLocalFile() : QLatin1Char(':') + url.path());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString text = QString::fromUtf8(file.readAll());
    if (!text.contains(QStringLiteral("import QtQuick.Dialogs"))) {
        return {};
    }
    QStringList types;
    static const QRegularExpression declared(
        QStringLiteral("\\b(FolderDialog|FileDialog|MessageDialog|ColorDialog|FontDialog)\\s*\\{"));
    for (auto match = declared.globalMatch(text); match.hasNext();) {
        types.append(match.next().captured(1));
    }
    return types;
}

// Opens a Qt Quick dialog of the given type the way a window of ours does, in a window of its
// own: its implementation is loaded now, and what stops it is what the open said. Empty when
// the dialog shows.
QStringList openErrors(QQmlEngine& engine, const QString& dialog) {
    static QStringList* said = nullptr;
    QStringList messages;
    said = &messages;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (said != nullptr) {
            said->append(text);
        }
    });
    QQmlComponent component(&engine);
    component.setData(("import QtQuick\nimport QtQuick.Dialogs\nWindow {\n    width: 900; height: 600\n"
                       "    property var dialog: " + dialog + " {}\n}\n").toUtf8(),
                      QUrl(QStringLiteral("qrc:/dialog-check/") + dialog + QStringLiteral("Window.qml")));
    QStringList errors = compileErrors(component);
    std::unique_ptr<QObject> window(component.isReady() ? component.create() : nullptr);
    if (window) {
        auto* dialogObject = window->property("dialog").value<QObject*>();
        QMetaObject::invokeMethod(window.get(), "show");
        QMetaObject::invokeMethod(dialogObject, "open");
        if (!dialogObject->property("visible").toBool()) {
            errors.append(messages.isEmpty() ? QStringLiteral("it did not open") : messages.join(QLatin1Char('\n')));
        }
        QMetaObject::invokeMethod(dialogObject, "close");
    } else if (errors.isEmpty()) {
        errors.append(component.errorString());
    }
    qInstallMessageHandler(previous);
    said = nullptr;
    return errors;
}

// The errors of every QML file under `folder` and of the dialogs they open.
QStringList moduleErrors(QQmlEngine& engine, const QString& folder, QStringList* checked = nullptr) {
    QStringList errors;
    QStringList dialogs;
    for (const QUrl& url : qmlFiles(folder)) {
        if (checked) {
            checked->append(url.fileName());
        }
        errors.append(compileErrors(engine, url));
        dialogs.append(dialogTypes(url));
    }
    dialogs.removeDuplicates();
    for (const QString& dialog : dialogs) {
        if (checked) {
            checked->append(QStringLiteral("opened:") + dialog);
        }
        for (const QString& error : openErrors(engine, dialog)) {
            errors.append(dialog + QStringLiteral(" (opened on demand): ") + error);
        }
    }
    return errors;
}

class QmlImports : public ::testing::Test {
protected:
    void SetUp() override {
        SettingsTypes::install();
        Look::install(engine);
    }
    QQmlEngine engine;
};

TEST_F(QmlImports, EveryFileOfTheApplicationsModulesAndTheDialogsTheyOpenResolve) {
    QStringList checked;
    const QStringList errors = moduleErrors(engine, QStringLiteral(":/qt/qml/Korvanta"), &checked);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    // The walk reached both modules and the folder chooser the project window loads on demand.
    for (const char* expected : {"MainWindow.qml", "SidebarView.qml", "SettingsView.qml", "KitMenu.qml",
                                 "FolderChooser.qml"}) {
        EXPECT_TRUE(checked.contains(QString::fromLatin1(expected))) << expected;
    }
}

TEST_F(QmlImports, APlantedBadImportIsNamed) {
    const QString fixtures = QStringLiteral(KORVANTA_SOURCE_ROOT "/tests/fixtures/qml");
    engine.addImportPath(fixtures);
    const QStringList errors = moduleErrors(engine, fixtures + QStringLiteral("/Planted"));
    ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors.front().contains(QStringLiteral("Bad.qml"))) << errors.front().toStdString();
    EXPECT_TRUE(errors.front().contains(QStringLiteral("module \"Qt.labs.nowhere\" is not installed")))
        << errors.front().toStdString();
}

TEST_F(QmlImports, AModuleWhosePackageIsMissingFailsTheCheck) {
    // The walkthrough's and the lightbox's effects (qml6-module-qt5compat-graphicaleffects) are
    // not installed.
    test::TempDir modules;
    test::withoutInstalledModule(engine, modules.path(), "Qt5Compat/GraphicalEffects");

    const QStringList errors = moduleErrors(engine, QStringLiteral(":/qt/qml/Korvanta"));
    const std::string said = errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.join(QLatin1Char('\n')).contains(QStringLiteral("module \"Qt5Compat.GraphicalEffects\" is not installed")))
        << said;
    EXPECT_TRUE(errors.join(QLatin1Char('\n')).contains(QStringLiteral("OnboardingView.qml"))) << said;
}

} // namespace
} // namespace korvanta::app
