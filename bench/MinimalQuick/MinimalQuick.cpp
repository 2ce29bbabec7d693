// The floor of the start-up benchmark: the least Qt Quick program with a window, reporting the
// way Korvanta's background launch does: "window <X11 window id>" on standard output once the
// window is shown (on the event loop's first turn), and the line "event firstFrame" on standard
// error when the window has put its first frame on screen.
#include <cstdio>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QQmlApplicationEngine>
#include <QTimer>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(import QtQuick
Window {
    width: 1200
    height: 800
    visible: true
    color: "#f5f5f7"
    Text { anchors.centerIn: parent; text: "Korvanta"; font.pixelSize: 24 }
})");
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (window == nullptr) {
        return 1;
    }
    bool framed = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, &application, [&framed] {
        if (!framed) {
            framed = true;
            std::fputs("event firstFrame\n", stderr);
            std::fflush(stderr);
        }
    }, Qt::QueuedConnection);
    QTimer::singleShot(0, &application, [window] {
        std::printf("window %llu\n", static_cast<unsigned long long>(window->winId()));
        std::fflush(stdout);
    });
    return QGuiApplication::exec();
}
