// Shows every control, popover part and menu of the shared look in one window and grabs it to
// the PNG named on the command line. Fails when the page cannot load or the grab is blank.
#include <cstdio>
#include <memory>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include "app/Look/Look.hpp"
#include "tests/app/Support/DrawnImage.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)

// Grabs the window the moment the page says it is ready, while frames are still being drawn.
class Grabber : public QObject {
    Q_OBJECT
public:
    Grabber(QQuickWindow* window, QString output) : window_(window), output_(std::move(output)) {}
    int status = 1;

public slots:
    void grab() {
        const QImage image = window_->grabWindow();
        QDir().mkpath(QFileInfo(output_).absolutePath());
        if (image.isNull()) {
            std::fprintf(stderr, "the window gave no grab\n");
        } else if (!image.save(output_)) {
            std::fprintf(stderr, "could not write the grab to %s\n", qPrintable(output_));
        } else if (!korvanta::test::looksDrawn(image)) {
            std::fprintf(stderr, "the gallery's grab is blank\n");
        } else {
            std::printf("gallery grabbed to %s (%dx%d)\n", qPrintable(output_), image.width(), image.height());
            status = 0;
        }
        QCoreApplication::exit(status);
    }

private:
    QQuickWindow* window_;
    QString output_;
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: look_gallery OUTPUT.png\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    korvanta::app::Look::prepare();
    QQmlEngine engine;
    korvanta::app::Look::install(engine);
    QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(KORVANTA_GALLERY_QML)));
    std::unique_ptr<QObject> object(component.create());
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    if (window == nullptr) {
        std::fprintf(stderr, "the gallery did not load: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    Grabber grabber(window, output);
    // The page opens its menu on a timer of its own and then says it is ready.
    QObject::connect(window, SIGNAL(readyToGrab()), &grabber, SLOT(grab()));
    window->show();
    return app.exec();
}

#include "LookGallery.moc"
