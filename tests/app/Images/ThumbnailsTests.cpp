/*
 * Follows a thumbnail from its source image to the PNG cached on disk: the key that names the
 * cache file, the scaling, the conversion to one drawing format, and then the cache with its
 * failures. The cache tests share a 1024x768 source and a hook that records each file decoded, so
 * the counts tell an answer made from the source from one read back from the cache. PNGs are
 * written on a ThumbWriter's queue, so a test has to wait for the writer before it looks at the
 * folder or asks again.
 */
#include "app/Images/Thumbnails.hpp"

#include <filesystem>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QColorSpace>
#include <QImageReader>

#include "PermissionBits.hpp"
#include "TestSupport.hpp"
#include "app/Images/ThumbFolder.hpp"
#include "app/Images/ThumbWriter.hpp"
#include "tests/app/Support/ImagesFixture.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

TEST(ThumbnailKey, IsTheFirstSixBytesOfTheDigestOfPathStampAndWidth) {
    struct Case {
        std::string path;
        FileStamp stamp;
        int width;
        std::string key;
    };
    const FileStamp fox{1700000000123456789ULL, 123456};
    // The expected keys are fixed text, so a change in how path, stamp or width enters the digest
    // shows up here; such a change would leave PNGs already on disk under names nobody asks for.
    // Six bytes print as twelve hex digits. The first two cases differ in width alone, so one
    // picture gets a separate file for each width.
    for (const Case& c : std::vector<Case>{{"sets/set-001/fox/icon.png", fox, 256, "9b5f49bccde2"},
                                           {"sets/set-001/fox/icon.png", fox, 448, "817205a28068"},
                                           {"/outside/a.png", FileStamp{0, 0}, 64, "e93608d1fb84"}}) {
        EXPECT_EQ(Thumbnails::key(c.path, c.stamp, c.width), c.key) << c.path << " " << c.width;
    }
}

TEST(ThumbnailDecode, BoundsTheLongerSideAndKeepsSmallerImages) {
    test::TempDir dir;
    struct Case {
        int width, height, pixels;
        QSize expected;
    };
    // The bound applies to the longer side and the other follows: 1024x768 at 448 gives 768 * 448
    // / 1024 = 336, and 300x1200 at 256 gives 300 * 256 / 1200 = 64. 200x100 already fits in 448
    // and is not enlarged.
    for (const Case& c : std::vector<Case>{{1024, 1024, 448, {448, 448}},
                                           {1024, 768, 448, {448, 336}},
                                           {300, 1200, 256, {64, 256}},
                                           {200, 100, 448, {200, 100}}}) {
        fs::path file = dir / (std::to_string(c.width) + "x" + std::to_string(c.height) + ".png");
        test::writePNG(file, c.width, c.height);
        QImage image = Thumbnails::thumbnail(file, c.pixels);
        EXPECT_EQ(image.size(), c.expected) << file;
        // expectedSize has to name exactly the size a decode yields, rounding included.
        EXPECT_EQ(Thumbnails::expectedSize(file, c.pixels), c.expected) << file;
    }
    EXPECT_TRUE(Thumbnails::thumbnail(dir / "missing.png", 64).isNull());
    // The signature is that of a PNG but no picture follows. The result is a null image, just as
    // for a missing file.
    test::writeFile(dir / "broken.png", "\x89PNG\r\n\x1a\n not a picture");
    EXPECT_TRUE(Thumbnails::thumbnail(dir / "broken.png", 64).isNull());
}

TEST(ThumbnailDrawable, HandsOutPremultipliedSRGBAndLeavesSuchImagesAsTheyAre) {
    QImage ready(40, 40, QImage::Format_ARGB32_Premultiplied);
    ready.fill(qRgba(10, 20, 30, 255));
    ready.setColorSpace(QColorSpace::SRgb);
    QImage same = Thumbnails::drawable(ready);
    // constBits does not detach, so equal pointers prove that both images share their pixels;
    // bits() would copy first and the check would fail.
    EXPECT_EQ(same.constBits(), ready.constBits()) << "no copy of an image already in the layout";

    QImage untagged(8, 8, QImage::Format_ARGB32_Premultiplied);
    untagged.fill(Qt::white);
    EXPECT_EQ(Thumbnails::drawable(untagged).constBits(), untagged.constBits());

    QImage grey(16, 16, QImage::Format_Grayscale8);
    grey.fill(128);
    QImage p3(16, 16, QImage::Format_ARGB32);
    p3.fill(qRgba(200, 100, 50, 255));
    p3.setColorSpace(QColorSpace::DisplayP3);
    QImage deep(16, 16, QImage::Format_RGBA64);
    deep.fill(QColor(255, 0, 0, 128));
    // Each source misses the layout in its own way: grey has another format and no colour space,
    // p3 another colour space, deep 16 bits a channel with half transparent pixels.
    for (const QImage& source : {grey, p3, deep}) {
        QImage drawn = Thumbnails::drawable(source);
        EXPECT_EQ(drawn.format(), QImage::Format_ARGB32_Premultiplied) << source.format();
        EXPECT_EQ(drawn.colorSpace(), QColorSpace(QColorSpace::SRgb)) << source.format();
        EXPECT_EQ(drawn.size(), source.size());
    }
    // The same numbers mean a more saturated colour in P3: converted, red grows and green drops.
    QRgb converted = Thumbnails::drawable(p3).pixel(0, 0);
    EXPECT_GT(qRed(converted), 200);
    EXPECT_LT(qGreen(converted), 100);
    EXPECT_EQ(qGray(Thumbnails::drawable(grey).pixel(3, 3)), 128);
}

// The disk cache through its folder inside a project's state folder.
class ThumbnailCache : public test::ImagesFixture {
protected:
    void SetUp() override {
        ImagesFixture::SetUp();
        source = render("fox");
        test::writePNG(source, 1024, 768);
        // The stamp is part of the cache key, so it is taken after the PNG is written; an earlier
        // one would describe the file just replaced.
        stamp = *FileStamp::of(source);
        thumbs.decoding = [this](const fs::path& file) { decodes.record(file); };
    }

    // Uses the stamp the fixture holds now, so a test that rewrites the source has to renew stamp
    // before it asks for this path.
    fs::path cacheFile(int width) const {
        return store->stateRoot() / ".cache/thumbs" / (Thumbnails::key(relative, stamp, width) + ".png");
    }
    // Waits for the shared writer, the one thumbs was given, so that the PNG is in place before
    // the next request. Without the wait a second call could find no file and decode the source
    // again.
    QImage image(int width) {
        QImage result = thumbs.image(source, relative, stamp, width);
        ThumbWriter::shared().waitIdle();
        return result;
    }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(store->stateRoot() / ".cache/thumbs")) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path source;
    FileStamp stamp;
    const std::string relative = "sets/set-001/fox/icon.png";
    // Built before SetUp runs, so the base fixture's store must exist as soon as the fixture is
    // constructed.
    std::shared_ptr<ThumbFolder> folder = std::make_shared<ThumbFolder>(store->stateRoot());
    Thumbnails thumbs{folder, ThumbWriter::shared()};
};

TEST_F(ThumbnailCache, DecodesColdOnceThenAnswersFromItsPNGAtEachWidth) {
    EXPECT_FALSE(fs::exists(store->stateRoot() / ".cache")) << "nothing is made before a write";
    QImage cold = image(256);
    ASSERT_EQ(cold.size(), QSize(256, 192));
    EXPECT_EQ(cold.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(decodes.count(source), 1u);
    ASSERT_TRUE(fs::is_regular_file(cacheFile(256)));
    EXPECT_EQ(QImageReader(QString::fromStdString(cacheFile(256).string())).size(), QSize(256, 192));

    QImage disk = image(256);
    EXPECT_EQ(disk.size(), QSize(256, 192));
    EXPECT_EQ(decodes.count(source), 1u) << "the second answer came from the PNG";
    // Reading the cached PNG passes through the same hook, so it counts as one decode of the cache
    // file while the source stays at one.
    EXPECT_EQ(decodes.count(cacheFile(256)), 1u);
    EXPECT_EQ(disk.pixel(10, 10), cold.pixel(10, 10));

    // A new width is made from the source, not scaled from the 256 PNG, hence the second source
    // decode.
    image(448);
    EXPECT_EQ(decodes.count(source), 2u);
    EXPECT_TRUE(fs::is_regular_file(cacheFile(448)));
    EXPECT_NE(cacheFile(256), cacheFile(448));
    for (const auto& name : leftovers()) {
        EXPECT_FALSE(name.ends_with(".tmp")) << name;
    }
}

TEST_F(ThumbnailCache, ABrokenOrWrongPNGIsDecodedAgainAndReplaced) {
    image(256);
    struct Case {
        std::string name;
        std::function<void()> spoil;
    };
    // The cases run on one cache file, each spoiling what the one before repaired. The 64x64
    // picture decodes well and is caught by its size alone. The link leads to a picture of the
    // right size, so neither size nor decoding gives it away: it has to be refused as a link and
    // replaced by a regular file.
    for (const Case& c : std::vector<Case>{
             {"empty", [&] { test::writeFile(cacheFile(256), ""); }},
             {"not a picture", [&] { test::writeFile(cacheFile(256), "\x89PNG\r\n\x1a\n half"); }},
             {"another picture's size", [&] { test::writePNG(cacheFile(256), 64, 64, Qt::blue); }},
             {"a link", [&] {
                  fs::remove(cacheFile(256));
                  test::writePNG(dir / "planted.png", 256, 192, Qt::blue);
                  fs::create_symlink(dir / "planted.png", cacheFile(256));
              }}}) {
        c.spoil();
        std::size_t before = decodes.count(source);
        QImage again = image(256);
        EXPECT_EQ(again.size(), QSize(256, 192)) << c.name;
        // The source's own colour; blue here would mean the spoiled file was served.
        EXPECT_EQ(again.pixel(5, 5), qRgb(200, 60, 40)) << c.name;
        EXPECT_EQ(decodes.count(source), before + 1) << c.name;
        EXPECT_FALSE(fs::is_symlink(cacheFile(256))) << c.name;
        EXPECT_EQ(QImageReader(QString::fromStdString(cacheFile(256).string())).size(), QSize(256, 192)) << c.name;
    }
    EXPECT_EQ(QImageReader(QString::fromStdString((dir / "planted.png").string())).size(), QSize(256, 192))
        << "the link's target is left alone";
}

TEST_F(ThumbnailCache, AnUnreadablePNGIsDecodedAgain) {
    image(256);
    ASSERT_EQ(::chmod(cacheFile(256).c_str(), 0), 0);
    std::size_t before = decodes.count(source);
    {
        // Unreadable to this thread, whoever runs the test (the superuser reads every file).
        test::PermissionBits bits;
        ASSERT_TRUE(bits.held());
        // Opening has to fail on this thread before the request below proves anything, since a
        // readable PNG would simply be served.
        const int probe = ::open(cacheFile(256).c_str(), O_RDONLY | O_CLOEXEC);
        if (probe >= 0) {
            ::close(probe);
        }
        ASSERT_LT(probe, 0) << "the thumbnail is still readable";
        EXPECT_EQ(image(256).size(), QSize(256, 192));
    }
    EXPECT_EQ(decodes.count(source), before + 1);
    EXPECT_EQ(decodes.count(cacheFile(256)), 0u) << "the unreadable thumbnail was never decoded";
}

TEST_F(ThumbnailCache, ASourceThatDoesNotDecodeLeavesNothingBehind) {
    test::writeFile(source, "\x89PNG\r\n\x1a\n not a picture");
    // Rewriting the source changed its stamp, and with the old one cacheFile and the request would
    // describe the former picture.
    stamp = *FileStamp::of(source);
    EXPECT_TRUE(image(256).isNull());
    EXPECT_FALSE(fs::exists(store->stateRoot() / ".cache/thumbs")) << "no file and no temporary file";
}

TEST_F(ThumbnailCache, NothingIsCachedThroughALinkOrAFolderOfAnotherUser) {
    fs::create_directories(dir / "elsewhere");
    test::writeFile(dir / "elsewhere/keep.txt", "mine");
    fs::create_directory_symlink(dir / "elsewhere", store->stateRoot() / ".cache");
    EXPECT_EQ(image(256).size(), QSize(256, 192)) << "the image still comes, decoded";
    EXPECT_EQ(image(256).size(), QSize(256, 192));
    // With no cache to read from, both requests decode the source.
    EXPECT_EQ(decodes.count(source), 2u);
    EXPECT_TRUE(folder->refused());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "elsewhere")) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"keep.txt"});

    // Giving a folder to another user takes root, so for other users the test ends here.
    if (::geteuid() != 0) {
        return;
    }
    // A thumbnail folder of another user is not written either.
    test::TempDir other;
    ProjectStore foreign(other.path() / "app");
    ASSERT_TRUE(foreign.create());
    fs::create_directories(foreign.stateRoot() / ".cache/thumbs");
    ASSERT_EQ(::chown((foreign.stateRoot() / ".cache/thumbs").c_str(), 4321, 4321), 0);
    auto foreignFolder = std::make_shared<ThumbFolder>(foreign.stateRoot());
    EXPECT_EQ(foreignFolder->folder(true), nullptr);
    EXPECT_TRUE(foreignFolder->refused());
}

TEST_F(ThumbnailCache, WritesOfAClosedFolderAreDropped) {
    ThumbWriter writer;
    Thumbnails held(folder, writer);
    std::mutex gate;
    gate.lock();
    writer.enqueue([&gate] { std::lock_guard wait(gate); });
    EXPECT_FALSE(held.image(source, relative, stamp, 256).isNull());
    // Closed while the PNG's job still waits behind the gate: the job runs after the unlock, finds
    // the folder closed and writes nothing.
    folder->close();
    gate.unlock();
    writer.waitIdle();
    EXPECT_FALSE(fs::exists(cacheFile(256)));
}

} // namespace
} // namespace korvanta::app
