// The Korvanta application: signals first, then one instance per user, the application model,
// the windows, and the quit flow.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QGuiApplication>
#include <QIcon>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSessionManager>
#include <QSettings>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include "app/App/AppModel.hpp"
#include "app/App/LinkOpener.hpp"
#include "app/App/Links.hpp"
#include "app/App/BackgroundLaunch.hpp"
#include "app/App/DriveLauncher.hpp"
#include "app/App/FirstFrameGate.hpp"
#include "app/App/LaunchOptions.hpp"
#include "app/App/LaunchRequests.hpp"
#include "app/App/ProjectPath.hpp"
#include "app/App/QuitFlow.hpp"
#include "app/App/SignalPipe.hpp"
#include "app/App/SingleInstance.hpp"
#include "app/App/Updater.hpp"
#include "app/Base/LinkNotice.hpp"
#include "app/App/WindowRegistry.hpp"
#include "app/App/WindowTypes.hpp"
#include "app/Chat/ChatTypes.hpp"
#include "app/Drive/ChatDriver.hpp"
#include "app/Images/ThumbWriter.hpp"
#include "app/Look/Look.hpp"
#include "app/Look/Motion.hpp"
#include "app/Look/WindowControls.hpp"
#include "app/Settings/SettingsTypes.hpp"
#include "app/Shell/ShellTypes.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

using namespace korvanta;
using namespace korvanta::app;

int main(int argc, char** argv) {
    // Before any thread or child process exists.
    SignalPipe::install();
    LaunchOptions::capture(argc, argv);
    const LaunchOptions& launch = LaunchOptions::current();
    if (launch.help) {
        std::printf("%s\n", LaunchOptions::helpText);
        return 0;
    }
    if (launch.version) {
        std::printf("Korvanta %s\n", KORVANTA_VERSION);
        return 0;
    }
    if (!launch.rejected.empty()) {
        for (const std::string& line : launch.rejected) {
            std::fprintf(stderr, "Korvanta: %s\n", line.c_str());
        }
        std::fprintf(stderr, "%s\n", LaunchOptions::usage);
        // From a terminal or a script the launch ends here; from a desktop launcher, whose
        // standard error nobody reads, it goes on and the window says what was left out.
        if (launch.ends()) {
            return LaunchOptions::usageStatus;
        }
    }
    // A folder that is none is said here too; the window (this one's, or the running one's it
    // is handed to) says it as well.
    if (launch.projectPath) {
        if (auto problem = ProjectPath::notAFolder(ProjectPath::folder(*launch.projectPath))) {
            std::fprintf(stderr, "Korvanta: %s\n", problem->c_str());
        }
    }
    if (launch.background) {
        // The "window" line names an X11 window: a scripted run draws on X (Xvfb) even from a
        // Wayland session, unless it chose a platform itself.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "xcb");
        }
    }

    // Qt Quick sizes the texture atlas of small images after the screen (2048 x 1024 pixels and
    // more: 8 MB at least, most of it empty). The window's symbols and thumbnails fit a smaller
    // one; a larger image gets a texture of its own. Unless the user's environment sets it.
    if (qEnvironmentVariableIsEmpty("QSG_ATLAS_WIDTH") && qEnvironmentVariableIsEmpty("QSG_ATLAS_HEIGHT")) {
        qputenv("QSG_ATLAS_WIDTH", "512");
        qputenv("QSG_ATLAS_HEIGHT", "512");
    }

    // A second launch hands its folder to the running one and ends, before it needs a display;
    // background launches neither forward nor serve.
    std::unique_ptr<SingleInstance> instance;
    // Why this launch runs on its own although it may not be the only one: told in the window.
    std::optional<SingleInstance::Apart> apart;
    if (!launch.background) {
        // Its patience (a few seconds) covers this hand-over and the look before serving below.
        instance = std::make_unique<SingleInstance>(SingleInstance::socketPath(currentEnvironment()));
        const SingleInstance::Handover handed = instance->forward(launch.projectPath);
        if (handed == SingleInstance::Handover::taken) {
            return 0;
        }
        apart = instance->apart();
    }

    QGuiApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVANTA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.korvanta.Korvanta"));
    // Quitting goes through the quit flow, never by the last window closing.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    SignalPipe signalPipe;
    Look::prepare();
    WindowTypes::registerTypes();
    QQmlEngine engine;
    Look::install(engine);
    ChatTypes::install(engine);
    SettingsTypes::install();
    ShellTypes::registerTypes();
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Korvanta/App/Korvanta.svg")));

    QSettings defaults;
    AppModel::Options options;
    options.launch = launch;
    const DriveLauncher::Kind drive = DriveLauncher::kind(launch.background, currentEnvironment());
    options.chatScenario = drive == DriveLauncher::Kind::chat;
    options.perfScenario = drive == DriveLauncher::Kind::perf;
    // The window's first frame shows before the project's views are made.
    options.holdFirstRead = true;
    AppModel model(defaults, std::move(options));
    model.openInitialProject();

    QuitFlow quitFlow(
        [&model]() -> std::optional<QuitFlow::Warning> {
            // A chat scenario that has written its summary quits without asking.
            if (ChatDriver::isQuitting()) {
                return std::nullopt;
            }
            const QVariantMap texts = model.quitWarningTexts();
            if (texts.isEmpty()) {
                return std::nullopt;
            }
            return QuitFlow::Warning{texts.value(QStringLiteral("title")).toString(),
                                     texts.value(QStringLiteral("detail")).toString()};
        },
        launch.background);

    LinkOpener links([&model] { return model.tools().version(); });
    // Checks our update feed: at start and daily while automatic checks are on, and when asked.
    Updater::Options updates;
    updates.feed = Links::appcast();
    updates.currentVersion = KORVANTA_VERSION;
    updates.startsItself = false;
    Updater updater(defaults, updates);
    WindowRegistry windows(engine);
    windows.setBackground(launch.background);
    windows.define(QStringLiteral("main"), QUrl(QStringLiteral("qrc:/qt/qml/Korvanta/App/MainWindow.qml")),
                   {{QStringLiteral("app"), QVariant::fromValue<QObject*>(&model)},
                    {QStringLiteral("quitFlow"), QVariant::fromValue<QObject*>(&quitFlow)},
                    {QStringLiteral("registry"), QVariant::fromValue<QObject*>(&windows)},
                    {QStringLiteral("updater"), QVariant::fromValue<QObject*>(&updater)},
                    {QStringLiteral("linkNotice"), QVariant::fromValue<QObject*>(&LinkNotice::shared())}});
    windows.define(QStringLiteral("settings"), QUrl(QStringLiteral("qrc:/qt/qml/Korvanta/App/SettingsWindow.qml")),
                   {{QStringLiteral("app"), QVariant::fromValue<QObject*>(&model)},
                    {QStringLiteral("registry"), QVariant::fromValue<QObject*>(&windows)},
                    {QStringLiteral("links"), QVariant::fromValue<QObject*>(&links)},
                    {QStringLiteral("updater"), QVariant::fromValue<QObject*>(&updater)},
                    {QStringLiteral("linkNotice"), QVariant::fromValue<QObject*>(&LinkNotice::shared())}});
    QObject::connect(&windows, &WindowRegistry::loadFailed, [](const QString& id, const QString& errors) {
        std::fprintf(stderr, "Korvanta: the %s window did not load: %s\n", qPrintable(id), qPrintable(errors));
    });

    QObject::connect(&signalPipe, &SignalPipe::terminationRequested,
                     [&quitFlow] { quitFlow.request(QuitFlow::Source::termination); });
    QObject::connect(&application, &QGuiApplication::commitDataRequest, [&quitFlow](QSessionManager&) {
        quitFlow.request(QuitFlow::Source::logout);
    });
    // The quit warning follows the chats while it is up.
    QObject::connect(&model, &AppModel::workChanged, &quitFlow, &QuitFlow::recheck);
    QObject::connect(&quitFlow, &QuitFlow::quitNow, &application, [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); });
    // Ends the open project, every chat and lingering agent, and the key broker (its socket
    // file goes with it) before the loop returns.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&model] { model.terminate(); });
    QObject::connect(&model, &AppModel::settingsRequested, [&windows] { windows.open(QStringLiteral("settings")); });
    if (instance) {
        LaunchRequests::follow(*instance, model, windows);
    }

    QQuickWindow* mainWindow = windows.open(QStringLiteral("main"));
    if (mainWindow == nullptr) {
        model.terminate();
        return 1;
    }
    // A scripted drive starts with the background work, never before it.
    DriveLauncher drives(model, drive,
                         {[&windows] { return windows.window(QStringLiteral("main")); },
                          [&quitFlow] { quitFlow.request(QuitFlow::Source::termination); }});
    // The background work (the desktop's animation switch, the login shell, the tool lookup, the
    // requirement checks, the key broker, the update check) waits for the window's first frame,
    // and in a background launch for its "window" line too: no child process starts before the
    // window is there.
    FirstFrameGate started(*mainWindow, launch.background ? 1 : 0, [&model, &updater, &drives, &apart] {
        Motion::instance()->askDesktop();
        WindowControls::instance()->askDesktop();
        model.start();
        updater.start();
        drives.start();
        // Said once the window shows, until the user closes it, with the path to put right.
        if (apart) {
            LinkNotice::shared().show(QString::fromStdString(apart->where.string()), QStringLiteral("main"),
                                      QString::fromStdString(apart->text()));
        }
    });
    BackgroundLaunch background([&windows] { return windows.window(QStringLiteral("main")); },
                                [&windows] { windows.open(QStringLiteral("main")); });
    QObject::connect(&background, &BackgroundLaunch::found, &started, &FirstFrameGate::meet);
    if (launch.background) {
        background.orderBehindWhenShown();
    }
    // Served only now, when the loop that answers is about to run.
    if (instance && !instance->serve()) {
        if (!apart) {
            apart = instance->apart();
        }
        if (!apart) {
            std::fprintf(stderr, "Korvanta: could not serve the single-instance socket; running on its own\n");
        }
    }
    if (apart) {
        std::fprintf(stderr, "Korvanta: %s\n", apart->text().c_str());
    }
    int code = QGuiApplication::exec();
    // A scripted drive that failed ends the process with a failure status.
    if (code == 0) {
        code = drives.exitStatus();
    }
    // Requests reach the window through the application object: serving ends before it goes.
    if (instance) {
        instance->stop();
    }
    model.terminate();
    // Thumbnails still queued get a moment to land; the rest are made again next time.
    ThumbWriter::stopShared(std::chrono::seconds(1));
    return code;
}
