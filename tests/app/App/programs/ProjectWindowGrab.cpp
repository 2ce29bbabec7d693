// Opens a small project in the real main window and grabs the window to the PNG named on the
// command line once the library shell shows: sidebar column, grid page and chat column, with a
// notice over the content column. Fails when the window does not load or the grab is blank.
#include <cstdio>
#include <memory>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

#include "TestSupport.hpp"
#include "app/App/ChatColumn.hpp"
#include "app/App/WindowTypes.hpp"
#include "app/Look/Look.hpp"
#include "app/Project/ProjectModel.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/WindowHarness.hpp"
#include "tests/app/Support/DrawnImage.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: project_window_grab OUTPUT.png\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    korvanta::app::Look::prepare();
    korvanta::app::WindowTypes::registerTypes();

    int status = 1;
    {
        korvanta::test::TempDir dir;
        korvanta::test::WindowHarness harness(dir.path());
        harness.model().open(harness.makeProject("Sunrise", {"sun", "moon", "star", "cloud"}));
        korvanta::app::ProjectModel* project = harness.model().project();
        if (project == nullptr) {
            std::fprintf(stderr, "the fixture project did not open: %s\n", qPrintable(harness.model().property("error").toString()));
            return 1;
        }
        QQuickWindow* window = harness.openWindow();
        if (window == nullptr) {
            std::fprintf(stderr, "the main window did not load\n");
            return 1;
        }
        const bool shown = korvanta::test::waitUntil([&] {
            return project->loaded() && window->findChild<QQuickItem*>("gridPage") != nullptr && window->isExposed();
        });
        if (!shown) {
            std::fprintf(stderr, "the library shell did not show\n");
            return 1;
        }
        project->show(std::string("Rendered 4 icons of the Sunrise set."));
        // Let the notice fade in and a few frames land.
        korvanta::test::pump(600);
        const QImage image = window->grabWindow();
        QDir().mkpath(QFileInfo(output).absolutePath());
        if (image.isNull()) {
            std::fprintf(stderr, "the window gave no grab\n");
        } else if (!image.save(output)) {
            std::fprintf(stderr, "could not write the grab to %s\n", qPrintable(output));
        } else if (!korvanta::test::looksDrawn(image)) {
            std::fprintf(stderr, "the window's grab is blank\n");
        } else {
            std::printf("project window grabbed to %s (%dx%d)\n", qPrintable(output), image.width(), image.height());
            status = 0;
        }
        // Then with the window menu open, beside the first grab.
        if (status == 0) {
            status = 1;
            QObject* button = window->findChild<QObject*>(QStringLiteral("menuButton"));
            QObject* menu = window->findChild<QObject*>(QStringLiteral("rootMenu"));
            if (button == nullptr || menu == nullptr) {
                std::fprintf(stderr, "the window menu is missing\n");
            } else {
                QMetaObject::invokeMethod(button, "activated");
                korvanta::test::pump(400);
                const QString menuOutput = QFileInfo(output).absolutePath() + QStringLiteral("/") +
                                           QFileInfo(output).completeBaseName() + QStringLiteral("-menu.png");
                const QImage opened = window->grabWindow();
                if (!menu->property("opened").toBool()) {
                    std::fprintf(stderr, "the window menu did not open\n");
                } else if (opened.isNull() || !opened.save(menuOutput)) {
                    std::fprintf(stderr, "could not write the menu grab to %s\n", qPrintable(menuOutput));
                } else {
                    std::printf("window menu grabbed to %s\n", qPrintable(menuOutput));
                    status = 0;
                }
            }
        }
        // The chat pane of the set's page, then of an icon's, and back: going back to the set
        // builds no transcript again.
        if (status == 0) {
            status = 1;
            auto* column = window->findChild<korvanta::app::ChatColumn*>();
            if (column == nullptr || project->sets().empty()) {
                std::fprintf(stderr, "the chat column is missing\n");
                return 1;
            }
            const std::string set = project->sets().front().id;
            if (QObject* menu = window->findChild<QObject*>(QStringLiteral("rootMenu"))) {
                QMetaObject::invokeMethod(menu, "close");
            }
            QSignalSpy built(column, &QAbstractItemModel::rowsInserted);
            const auto grab = [&](const char* suffix) {
                korvanta::test::pump(600);
                const QString path = QFileInfo(output).absolutePath() + QStringLiteral("/") +
                                     QFileInfo(output).completeBaseName() + QLatin1String(suffix);
                const QImage image = window->grabWindow();
                if (image.isNull() || !image.save(path)) {
                    std::fprintf(stderr, "could not write %s\n", qPrintable(path));
                    return false;
                }
                std::printf("grabbed %s\n", qPrintable(path));
                return true;
            };
            project->show(korvanta::app::Route::ofSet(set));
            const bool setShown = grab("-chat.png");
            project->show(korvanta::app::Route::icon(set, "moon"));
            const bool iconShown = grab("-chat-icon.png");
            project->show(korvanta::app::Route::ofSet(set));
            korvanta::test::pump(200);
            if (!setShown || !iconShown) {
                return 1;
            }
            if (built.size() != 2 || column->rowCount() != 2) {
                std::fprintf(stderr, "switching set, icon, set built %lld transcripts (%d kept); two were wanted\n",
                             static_cast<long long>(built.size()), column->rowCount());
                return 1;
            }
            status = 0;
        }
    }
    return status;
}
