// Draws pipeline images on a real X server the way the pages show them and grabs the window to
// test-output/images/pipeline-images.png: fitted renders, a stretched thumbnail, one image in
// three items (one texture), and a full image standing by on its thumbnail while its decode is
// held. Fails when an image does not land, the textures are not shared or the grab is blank.
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include "TestSupport.hpp"
#include "app/Images/ImagePipeline.hpp"
#include "app/Images/ImagePipelineHandle.hpp"
#include "app/Images/ImageTextures.hpp"
#include "app/Images/ImagesTypes.hpp"
#include "app/Images/MemoryPressure.hpp"
#include "app/Images/PipelineImage.hpp"
#include "app/Look/Look.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/DrawnImage.hpp"
#include "tests/app/Support/EventLoop.hpp"

// A statically linked QML plugin is left out of the program unless something refers to it; this
// line makes that reference.
Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)

namespace fs = std::filesystem;
using namespace korvanta;
using namespace korvanta::app;

namespace {

// An icon-like render: a rounded square with a gradient and a few discs.
void drawRender(const fs::path& file, int width, int height, int hue) {
    fs::create_directories(file.parent_path());
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this the area outside the rounded square
    // would show leftovers.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(0, 0, width, height);
    ground.setColorAt(0, QColor::fromHsv(hue, 170, 240));
    // Hues run from 0 to 359, so the sums are wrapped: for the disc below, 280 + 180 = 460 becomes
    // 100.
    ground.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 210, 130));
    painter.setBrush(ground);
    painter.setPen(Qt::NoPen);
    // Measured on the shorter side, so that wide and tall renders keep a round look: 1024x512 gets
    // an inset of 512 * 0.06 = 30.72 on all four edges.
    const double inset = std::min(width, height) * 0.06;
    painter.drawRoundedRect(QRectF(inset, inset, width - 2 * inset, height - 2 * inset), std::min(width, height) * 0.2,
                            std::min(width, height) * 0.2);
    painter.setBrush(QColor(255, 255, 255, 210));
    painter.drawEllipse(QPointF(width * 0.5, height * 0.45), std::min(width, height) * 0.22,
                        std::min(width, height) * 0.22);
    painter.setBrush(QColor::fromHsv((hue + 180) % 360, 200, 230));
    painter.drawEllipse(QPointF(width * 0.5, height * 0.45), std::min(width, height) * 0.1,
                        std::min(width, height) * 0.1);
    // The painter has to finish before the image is saved, as it may still hold work for it.
    painter.end();
    image.save(QString::fromStdString(file.string()), "PNG");
}

// Holds the decode of one file until let go.
struct Gate {
    std::mutex mutex;
    std::condition_variable open;
    bool released = false;
    fs::path held;

    void pass(const PipelineImageRequest& request) {
        // Only the full image is stopped. The thumbnail of the same file goes through, which gives
        // the waiting item something to show.
        if (request.imageURL != held || !request.isFull()) {
            return;
        }
        std::unique_lock lock(mutex);
        // The predicate makes a release that came before the wait count as well, and the limit
        // lets the decode go on after 60 seconds if no release comes.
        open.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        open.notify_all();
    }
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: images_grab OUTPUT.png\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    Look::prepare();
    ImagesTypes::registerTypes();

    // Failure is the starting point: only the last branch of the checks below, reached when none
    // of them objects, sets 0.
    int status = 1;
    test::TempDir dir;
    auto store = std::make_shared<ProjectStore>(dir.path() / "project");
    store->create();
    const fs::path render = store->iconImageURL("set-001", "sun");
    const fs::path wide = store->iconImageURL("set-001", "banner");
    const fs::path tall = store->iconImageURL("set-001", "tower");
    // Sides of 2:1 and 1:2 make the fitting visible: a decode that ignored the shape would come
    // out square.
    drawRender(render, 1024, 1024, 200);
    drawRender(wide, 1024, 512, 20);
    drawRender(tall, 512, 1024, 120);
    drawRender(store->iconImageURL("set-001", "moon"), 1024, 1024, 280);

    auto gate = std::make_shared<Gate>();
    gate->held = store->iconImageURL("set-001", "moon");
    ImagePipeline::Options options;
    options.pressure = MemoryPressure::manual();
    // Far longer than the run, so pruning does not remove images while the page is being checked.
    options.pruneDelay = std::chrono::hours(1);
    // The hook keeps its own share of the gate, so the gate lives as long as the pipeline can call
    // it.
    options.hooks.loading = [gate](const PipelineImageRequest& request) { gate->pass(request); };
    auto images = ImagePipeline::make(store, std::move(options));
    {
        // The block makes the window, the page, the engine and the handle go before images and
        // store, which they draw on.
        ImagePipelineHandle handle(images);
        QQmlEngine engine;
        Look::install(engine);
        QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(KORVANTA_IMAGES_GRAB_QML)));
        std::unique_ptr<QObject> root(component.create());
        auto* item = qobject_cast<QQuickItem*>(root.get());
        if (item == nullptr) {
            std::fprintf(stderr, "the page did not load: %s\n", qPrintable(component.errorString()));
            gate->release();
            return 1;
        }
        QQuickWindow window;
        window.resize(static_cast<int>(item->width()), static_cast<int>(item->height()));
        // This sets the visual parent only; root still owns the item and deletes it.
        item->setParentItem(window.contentItem());
        const double scale = window.effectiveDevicePixelRatio();
        auto stamped = [](const fs::path& file, PipelineImageRequest::Kind kind, int pixels) {
            // The stamp is dereferenced unchecked, so the file must already be on disk; the four
            // renders are drawn above for that reason.
            return QVariant::fromValue(PipelineImageRequest(file, *FileStamp::of(file), kind, pixels));
        };
        // A frame of 160 units turned into device pixels. The same number goes into the full
        // requests and into the size check at the end.
        const int framePixels = PipelineImageRequest::pixelsFor(160, scale);
        const fs::path moon = store->iconImageURL("set-001", "moon");
        // In memory before the items ask, as a scrolled grid finds them: the held image's
        // thumbnail, and the thumbnail three items show (three items asking at once for an image
        // not in memory would each decode it: requests in flight are not merged).
        std::mutex mutex;
        std::condition_variable came;
        int warm = 0;
        for (const auto& request :
             {PipelineImageRequest(moon, *FileStamp::of(moon), PipelineImageRequest::Kind::thumb, 64),
              PipelineImageRequest(render, *FileStamp::of(render), PipelineImageRequest::Kind::thumb,
                                   PipelineImageRequest::pixelsFor(44, scale))}) {
            // The callback may come on another thread, so the count changes under the mutex that
            // the wait below uses.
            images->image(request, false, [&](ImageBox) {
                std::lock_guard lock(mutex);
                ++warm;
                came.notify_all();
            });
        }
        {
            std::unique_lock lock(mutex);
            // This blocks the main thread without running events, so the callbacks must not depend
            // on its event loop. If both came before the wait, the predicate is already true and
            // it returns at once.
            came.wait_for(lock, std::chrono::seconds(20), [&] { return warm == 2; });
        }
        root->setProperty("images", QVariant::fromValue<QObject*>(&handle));
        root->setProperty("render", stamped(render, PipelineImageRequest::Kind::full, framePixels));
        root->setProperty("wide", stamped(wide, PipelineImageRequest::Kind::full, framePixels));
        root->setProperty("tall", stamped(tall, PipelineImageRequest::Kind::full, framePixels));
        root->setProperty("tiny", stamped(moon, PipelineImageRequest::Kind::thumb, 64));
        // Must ask for the same kind and width as the request warmed above, or the three items
        // would not find it in memory.
        root->setProperty("small", stamped(render, PipelineImageRequest::Kind::thumb,
                                           PipelineImageRequest::pixelsFor(44, scale)));
        // The gate stops this request, so the item has to stand by on the 64 pixel thumbnail
        // already in memory.
        root->setProperty("held", stamped(moon, PipelineImageRequest::Kind::full, framePixels));
        window.show();

        auto view = [&](const char* name) { return root->findChild<PipelineImage*>(QString::fromLatin1(name)); };
        const bool landed = test::waitUntil([&] {
            // The held item is left out: it cannot become exact while the gate is shut, and
            // waiting for it would use up the whole time.
            for (const char* name : {"render", "wide", "tall", "tiny", "shared0", "shared1", "shared2"}) {
                PipelineImage* each = view(name);
                if (each == nullptr || !each->exact() || !each->shown()) {
                    return false;
                }
            }
            return window.isExposed();
        });
        // The items being ready does not mean they are drawn yet; running events for a while gives
        // the window time to paint.
        test::pump(400);
        const QImage grab = window.grabWindow();
        // Five are expected: the full images of render, wide and tall, one thumbnail of render for
        // the three shared items, and one of moon for both tiny and held.
        const int textures = ImageTextures::shared(window);
        PipelineImage* held = view("held");
        // Saving an image does not create missing folders, so the output's folder is made first.
        QDir().mkpath(QFileInfo(output).absolutePath());
        // The checks run from the earliest cause to the latest and stop at the first that fails,
        // so one message names what went wrong first.
        if (!landed) {
            std::fprintf(stderr, "the images did not land (window %s)\n", window.isExposed() ? "exposed" : "not exposed");
            for (const char* name : {"render", "wide", "tall", "tiny", "shared0", "shared1", "shared2"}) {
                PipelineImage* each = view(name);
                std::fprintf(stderr, "  %s: %s\n", name,
                             each == nullptr      ? "missing"
                             : !each->request()   ? "no request"
                             : !each->shown()     ? "nothing shown"
                             : !each->exact()     ? "standing by"
                                                  : "shown");
            }
        } else if (held == nullptr || held->exact() || held->shownSize() != QSize(64, 64)) {
            std::fprintf(stderr, "the held image does not stand by on its thumbnail\n");
        } else if (textures != 5) {
            std::fprintf(stderr, "%d textures for 5 images\n", textures);
        } else if (view("wide")->shownSize() != QSize(framePixels, framePixels / 2) ||
                   view("tall")->shownSize() != QSize(framePixels / 2, framePixels)) {
            // Both shapes have one side twice the other, so a fitted decode has framePixels on the
            // longer side and half of it on the shorter.
            std::fprintf(stderr, "the renders are not decoded at the frame's pixel size\n");
        } else if (grab.isNull() || !grab.save(output)) {
            std::fprintf(stderr, "could not write the grab to %s\n", qPrintable(output));
        } else if (!test::looksDrawn(grab)) {
            // The grab was saved by the check before this one, so a blank picture is still there
            // to look at.
            std::fprintf(stderr, "the grab is blank\n");
        } else {
            std::printf("pipeline images grabbed to %s (%dx%d, %d textures)\n", qPrintable(output), grab.width(),
                        grab.height(), textures);
            status = 0;
        }
        // Released before the pipeline closes, since the held decode could otherwise sit in the
        // gate for up to 60 seconds.
        gate->release();
        images->close();
    }
    return status;
}
