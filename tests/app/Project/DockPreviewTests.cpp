#include "app/Project/DockPreview.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include "TestSupport.hpp"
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
    writePNG(dir / "huge/icon.png", DockPreview::largestSide + 1, Qt::black);
    IconSnapshot a = snapshot(dir / "a/icon.png", "a");
    IconSnapshot b = snapshot(dir / "b/icon.png", "b");

    DockPreview dock;
    int changes = 0;
    QObject::connect(&dock, &DockPreview::iconChanged, [&] { ++changes; });
    dock.restore();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), ownKey) << "nothing shown: the icon stays";

    ASSERT_TRUE(dock.show(a));
    EXPECT_TRUE(dock.isShowing(a));
    EXPECT_EQ(QGuiApplication::windowIcon().availableSizes().value(0), QSize(64, 64));
    ASSERT_TRUE(dock.show(b));
    EXPECT_TRUE(dock.isShowing(b));
    EXPECT_FALSE(dock.isShowing(a));
    EXPECT_EQ(QGuiApplication::windowIcon().availableSizes().value(0), QSize(32, 32));
    // A newer snapshot of the same file reads as shown.
    writePNG(dir / "b/icon.png", 48, Qt::green);
    EXPECT_TRUE(dock.isShowing(snapshot(dir / "b/icon.png", "b")));

    // Nothing changes for an icon without a file, an unreadable file or an oversized one.
    struct Case {
        std::string name;
        IconSnapshot icon;
    };
    for (const auto& c : std::vector<Case>{{"missing", snapshot(dir / "none/icon.png", "none")},
                                           {"broken", snapshot(dir / "broken/icon.png", "broken")},
                                           {"huge", snapshot(dir / "huge/icon.png", "huge")}}) {
        EXPECT_FALSE(dock.show(c.icon)) << c.name;
        EXPECT_TRUE(dock.isShowing(b)) << c.name;
        EXPECT_EQ(QGuiApplication::windowIcon().availableSizes().value(0), QSize(32, 32)) << c.name;
    }
    EXPECT_EQ(changes, 2);

    dock.restore();
    EXPECT_FALSE(dock.icon());
    EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), ownKey);
    EXPECT_EQ(changes, 3);
}

} // namespace
} // namespace korvanta::app
