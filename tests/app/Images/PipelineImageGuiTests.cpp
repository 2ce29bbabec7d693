// The pipeline image item on the offscreen platform, over a real pipeline whose decodes the test
// holds and lets go.
#include "app/Images/PipelineImage.hpp"

#include <memory>

#include <QQmlComponent>
#include <QSignalSpy>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/Images/ImagePipelineHandle.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/ImagesFixture.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

class PipelineImageItem : public test::ImagesFixture {
protected:
    void SetUp() override {
        ImagesFixture::SetUp();
        test::writePNG(render("fox"), 256, 256, Qt::red);
        test::writePNG(render("owl"), 256, 128, Qt::green);
        images = pipeline(true);
        parking.setHolds([this](const PipelineImageRequest&) { return holding.load(); });
    }
    void TearDown() override {
        items.clear();
        ImagesFixture::TearDown();
    }

    PipelineImage& item(bool keepsLast = false) {
        items.push_back(std::make_unique<PipelineImage>(window.contentItem()));
        PipelineImage& made = *items.back();
        made.setSize(QSizeF(100, 100));
        made.setKeepsLast(keepsLast);
        made.setPipeline(images);
        return made;
    }
    // Puts an image into the pipeline's memory without any item.
    ImageBox load(const PipelineImageRequest& request) {
        bool was = holding;
        holding = false;
        ImageBox box = wait(*images, request);
        holding = was;
        return box;
    }
    bool landed(PipelineImage& view, const ImageBox& box) {
        return test::waitUntil([&] { return view.shown() == box && view.exact(); });
    }
    // Lets the held decodes go and waits for what they bring.
    void letGo() {
        holding = false;
        parking.release();
    }
    // Holds the decodes that start from now on.
    void holdAgain() {
        holding = true;
        parking.hold();
    }

    std::atomic<bool> holding{true};
    std::shared_ptr<ImagePipeline> images;
    QQuickWindow window;
    std::vector<std::unique_ptr<PipelineImage>> items;
};

TEST_F(PipelineImageItem, ShowsWhatIsInMemoryAtOnceAndOtherwiseLoadsIt) {
    PipelineImage& view = item();
    EXPECT_FALSE(view.shown());
    EXPECT_TRUE(view.exact()) << "no request: nothing to load";

    const PipelineImageRequest fox = thumb(render("fox"), 128);
    ImageBox foxImage = load(fox);
    view.setRequest(fox);
    EXPECT_EQ(view.shown(), foxImage) << "a memory hit shows in the same update";
    EXPECT_TRUE(view.exact());
    EXPECT_FALSE(view.loading());

    // Another file not in memory: nothing shows until it comes.
    const PipelineImageRequest owl = thumb(render("owl"), 128);
    view.setRequest(owl);
    EXPECT_FALSE(view.shown());
    EXPECT_TRUE(view.loading());
    ASSERT_TRUE(parking.waitHeld(1));
    letGo();
    ASSERT_TRUE(test::waitUntil([&] { return view.exact() && view.shown(); }));
    EXPECT_EQ(view.shownSize(), QSize(128, 64));
    EXPECT_EQ(view.landed(), 1);

    // No request clears it even when it keeps its last image; the same request again shows at
    // once from memory.
    view.setKeepsLast(true);
    view.setRequest(std::nullopt);
    EXPECT_FALSE(view.shown());
    view.setRequest(owl);
    EXPECT_TRUE(view.exact());
    EXPECT_EQ(view.shown(), images->cached(owl));
}

TEST_F(PipelineImageItem, KeepsTheLastImageOfTheSameFileOrWhenToldWhileTheNextLoads) {
    const PipelineImageRequest fox128 = thumb(render("fox"), 128);
    ImageBox old = load(fox128);
    PipelineImage& cell = item();
    cell.setRequest(fox128);
    ASSERT_EQ(cell.shown(), old);

    // The grid's thumbnail size changes: the old thumbnail stands by, scaled.
    cell.setRequest(thumb(render("fox"), 192));
    EXPECT_EQ(cell.shown(), old);
    EXPECT_FALSE(cell.exact());
    // The icon is rendered again: same file, new stamp.
    test::writePNG(render("fox"), 256, 256, Qt::blue);
    cell.setRequest(thumb(render("fox"), 128));
    EXPECT_EQ(cell.shown(), old) << "the old picture stays until the new one is decoded";
    ASSERT_TRUE(parking.waitHeld(1));
    letGo();
    ASSERT_TRUE(test::waitUntil([&] { return cell.exact(); }));
    EXPECT_EQ(cell.shown()->pixel(3, 3), qRgb(0, 0, 255));

    // A build slot keeps its render while another build's loads; a grid cell does not.
    holdAgain();
    PipelineImage& slot = item(true);
    slot.setRequest(thumb(render("fox"), 128));
    ImageBox slotImage = slot.shown();
    ASSERT_TRUE(slotImage);
    slot.setRequest(thumb(render("owl"), 128));
    EXPECT_EQ(slot.shown(), slotImage);
    cell.setRequest(thumb(render("owl"), 128));
    EXPECT_FALSE(cell.shown());
}

TEST_F(PipelineImageItem, ShowsThePlaceholderWhileTheFullImageDecodes) {
    const PipelineImageRequest small = thumb(render("fox"), 64);
    ImageBox placeholder = load(small);
    PipelineImage& conceptSlot = item();
    conceptSlot.setPlaceholder(small);
    conceptSlot.setRequest(full(render("fox"), 1254));
    EXPECT_EQ(conceptSlot.shown(), placeholder);
    EXPECT_FALSE(conceptSlot.exact());
    ASSERT_TRUE(parking.waitHeld(1));
    letGo();
    ASSERT_TRUE(test::waitUntil([&] { return conceptSlot.exact(); }));
    EXPECT_EQ(conceptSlot.shownSize(), QSize(256, 256));
    EXPECT_EQ(decodes.count(render("fox")), 2u);
}

TEST_F(PipelineImageItem, ALateLoadNeverReplacesTheImageOfANewerRequest) {
    ImageBox owl = load(thumb(render("owl"), 128));
    PipelineImage& view = item();
    view.setRequest(thumb(render("fox"), 128));
    ASSERT_TRUE(parking.waitHeld(1));
    view.setRequest(thumb(render("owl"), 128));
    EXPECT_EQ(view.shown(), owl);
    letGo();
    ASSERT_TRUE(test::waitUntil([&] { return images->cached(thumb(render("fox"), 128)) != nullptr; }))
        << "a running decode still finishes and is kept";
    test::pump(50);
    EXPECT_EQ(view.shown(), owl);
    EXPECT_EQ(view.landed(), 0);
}

TEST_F(PipelineImageItem, AFileThatDoesNotDecodeIsTriedOnceUntilTheItemComesBack) {
    letGo();
    test::writeFile(render("broken"), "not a picture");
    ImageBox fox = load(thumb(render("fox"), 128));
    PipelineImage& view = item(true);
    view.setRequest(thumb(render("fox"), 128));
    view.setRequest(thumb(render("broken"), 128));
    ASSERT_TRUE(test::waitUntil([&] { return decodes.count(render("broken")) == 1 && !view.loading(); }));
    EXPECT_EQ(view.shown(), fox) << "the stand-by stays";
    view.setKeepsLast(false);
    view.setKeepsLast(true);
    view.setSize(QSizeF(50, 50));
    test::pump(50);
    EXPECT_EQ(decodes.count(render("broken")), 1u);

    // Leaving the window cancels; coming back tries again.
    view.setParentItem(nullptr);
    view.setParentItem(window.contentItem());
    ASSERT_TRUE(test::waitUntil([&] { return decodes.count(render("broken")) == 2; }));
}

TEST_F(PipelineImageItem, AnImageThatDoesNotDecodeIsMarkedUnreadableUntilTheRequestChanges) {
    letGo();
    // Cut short after a whole header, no picture at all, and a FIFO (refused without waiting).
    const std::string whole = test::readFile(render("fox"));
    test::writeFile(render("cut"), whole.substr(0, whole.size() / 2));
    test::writeFile(render("broken"), "not a picture");
    // The FIFO takes the place of a whole image after its request was made (a FIFO has no stamp).
    test::writeFile(render("fifo"), whole);
    const PipelineImageRequest fifo = thumb(render("fifo"), 128);
    fs::remove(render("fifo"));
    ASSERT_EQ(::mkfifo(render("fifo").c_str(), 0600), 0);
    for (const char* name : {"cut", "broken", "fifo"}) {
        SCOPED_TRACE(name);
        PipelineImage& view = item();
        QSignalSpy marked(&view, &PipelineImage::unreadableChanged);
        view.setRequest(std::string_view(name) == "fifo" ? fifo : thumb(render(name), 128));
        ASSERT_TRUE(test::waitUntil([&] { return view.unreadable(); }));
        EXPECT_EQ(marked.count(), 1);
        EXPECT_FALSE(view.shown());
        // Another request clears the mark; its image lands.
        view.setRequest(thumb(render("fox"), 128));
        EXPECT_FALSE(view.unreadable());
        ASSERT_TRUE(test::waitUntil([&] { return view.exact() && view.shown(); }));
        EXPECT_FALSE(view.unreadable());
    }
}

TEST_F(PipelineImageItem, QMLSetsItsPipelineAndRequestThroughTheHandle) {
    letGo();
    ImagePipelineHandle handle(images);
    QTemporaryDir folder;
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Korvanta.Images\nPipelineImage { width: 64; height: 64 }",
                      QUrl::fromLocalFile(folder.filePath("Test.qml")));
    std::unique_ptr<QObject> made(component.create());
    ASSERT_NE(made, nullptr) << component.errorString().toStdString();
    auto* view = qobject_cast<PipelineImage*>(made.get());
    ASSERT_NE(view, nullptr);
    view->setParentItem(window.contentItem());
    view->setProperty("pipeline", QVariant::fromValue<QObject*>(&handle));
    view->setProperty("request", QVariant::fromValue(thumb(render("fox"), 64)));
    ASSERT_TRUE(test::waitUntil([&] { return view->exact() && view->shown(); }));
    EXPECT_EQ(view->property("shownSize").toSize(), QSize(64, 64));
    view->setProperty("request", QVariant());
    EXPECT_FALSE(view->shown());
}

} // namespace
} // namespace korvanta::app
