#include "app/Project/DockPreview.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include "TestSupport.hpp"
#include "app/Images/ImagePipeline.hpp"
#include "app/Images/MemoryPressure.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "core/Base/FileStamp.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

IconSnapshot snapshot(const fs::path& image, const std::string& slug) {
    Icon icon;
    icon.slug = slug;
    return IconSnapshot(icon, "set-001", image.parent_path(), image, FileStamp::of(image));
}

void writePNG(const fs::path& path, int side, QColor color) {
    fs::create_directories(path.parent_path());
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

TEST(DockPreview, ShowsAnIconAsTheWindowIconAndBringsTheOwnIconBack) {
    test::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    int argc = 0;
    QGuiApplication app(argc, nullptr);
    test::TempDir dir;
    QImage own(16, 16, QImage::Format_ARGB32);
    own.fill(Qt::blue);
    QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(own)));
    qint64 ownKey = QGuiApplication::windowIcon().cacheKey();

    writePNG(dir / "a/icon.png", 64, Qt::red);
    writePNG(dir / "b/icon.png", 32, Qt::green);
    test::writeFile(dir / "broken/icon.png", "\x89PNG\r\n\x1a\n not really");
    writePNG(dir / "huge/icon.png", 2000, Qt::black);
    IconSnapshot a = snapshot(dir / "a/icon.png", "a");
    IconSnapshot b = snapshot(dir / "b/icon.png", "b");
    ImagePipeline::Options options;
    options.pressure = MemoryPressure::manual();
    auto images = ImagePipeline::make(std::make_shared<ProjectStore>(dir / "project"), options);
    auto iconSize = [] { return QGuiApplication::windowIcon().availableSizes().value(0); };

    DockPreview dock;
    int changes = 0;
    QObject::connect(&dock, &DockPreview::iconChanged, [&] { ++changes; });
    dock.restore();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), ownKey) << "nothing shown: the icon stays";

    // The image is decoded by the pipeline; the preview shows once it is.
    ASSERT_TRUE(dock.show(a, *images));
    ASSERT_TRUE(test::waitUntil([&] { return dock.isShowing(a); }));
    EXPECT_EQ(iconSize(), QSize(64, 64));
    ASSERT_TRUE(dock.show(b, *images));
    ASSERT_TRUE(test::waitUntil([&] { return dock.isShowing(b); }));
    EXPECT_FALSE(dock.isShowing(a));
    EXPECT_EQ(iconSize(), QSize(32, 32));
    // A large render comes bounded, and a later ask wins over one still decoding.
    IconSnapshot huge = snapshot(dir / "huge/icon.png", "huge");
    ASSERT_TRUE(dock.show(huge, *images));
    ASSERT_TRUE(test::waitUntil([&] { return dock.isShowing(huge); }));
    EXPECT_EQ(iconSize(), QSize(DockPreview::pixels, DockPreview::pixels));
    writePNG(dir / "c/icon.png", 48, Qt::yellow);
    ASSERT_TRUE(dock.show(snapshot(dir / "c/icon.png", "c"), *images));
    EXPECT_TRUE(dock.pending());
    ASSERT_TRUE(dock.show(b, *images));
    EXPECT_TRUE(dock.isShowing(b)) << "in memory: shown at once";
    test::pump(100);
    EXPECT_TRUE(dock.isShowing(b));
    EXPECT_EQ(iconSize(), QSize(32, 32));
    EXPECT_EQ(changes, 4);
    // A newer snapshot of the same file reads as shown.
    writePNG(dir / "b/icon.png", 48, Qt::green);
    EXPECT_TRUE(dock.isShowing(snapshot(dir / "b/icon.png", "b")));

    // Nothing changes for an icon without a file or with an unreadable one.
    struct Case {
        std::string name;
        IconSnapshot icon;
    };
    for (const auto& c : std::vector<Case>{{"missing", snapshot(dir / "none/icon.png", "none")},
                                           {"broken", snapshot(dir / "broken/icon.png", "broken")}}) {
        dock.show(c.icon, *images);
        ASSERT_TRUE(test::waitUntil([&] { return !dock.pending(); })) << c.name;
        test::pump(20);
        EXPECT_TRUE(dock.isShowing(b)) << c.name;
        EXPECT_EQ(iconSize(), QSize(32, 32)) << c.name;
    }
    EXPECT_FALSE(dock.show(snapshot(dir / "none/icon.png", "none"), *images)) << "no file: nothing asked";
    EXPECT_EQ(changes, 4);

    // Restoring also drops an ask still decoding.
    writePNG(dir / "d/icon.png", 24, Qt::cyan);
    ASSERT_TRUE(dock.show(snapshot(dir / "d/icon.png", "d"), *images));
    dock.restore();
    EXPECT_FALSE(dock.pending());
    test::pump(50);
    EXPECT_FALSE(dock.icon());
    EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), ownKey);
    EXPECT_EQ(changes, 5);
    images->close();
}

} // namespace
} // namespace korvanta::app
