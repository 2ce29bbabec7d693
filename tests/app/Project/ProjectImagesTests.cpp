// The project model's image pipeline: made with the model, warming what the pointer rests on,
// answering the chats' icon pills from memory, closed with the model.
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <QImage>

#include "app/Images/ImagePipeline.hpp"
#include "app/Images/PipelineImageRequest.hpp"
#include "tests/app/Support/ProjectFixture.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

class ProjectImagesTest : public test::ProjectFixture {
protected:
    // The fixture's renders are not pictures: real ones replace them.
    void picture(const std::string& slug, int side) {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(QString::fromStdString(store->iconImageURL("set-001", slug).string()), "PNG"));
    }
    std::unique_ptr<ProjectModel> openWatched() {
        ProjectModel::Timing timing;
        timing.jobsPoll = std::chrono::milliseconds(200);
        timing.imageDecoding = [this](const fs::path& file) {
            std::lock_guard lock(mutex);
            decoded.emplace_back(file, std::this_thread::get_id());
        };
        auto model = std::make_unique<ProjectModel>(store, hub.get(), *settings, timing);
        EXPECT_TRUE(loaded(*model));
        return model;
    }
    std::vector<std::pair<fs::path, std::thread::id>> decodes() {
        std::lock_guard lock(mutex);
        return decoded;
    }

    std::mutex mutex;
    std::vector<std::pair<fs::path, std::thread::id>> decoded;
};

TEST_F(ProjectImagesTest, WarmingDecodesTheFullImageOnceOffTheGUIThread) {
    addIcon("set-001", "a");
    picture("a", 300);
    auto model = openWatched();
    ASSERT_TRUE(test::waitUntil([&] { return model->icon("set-001", "a")->stamp == FileStamp::of(store->iconImageURL("set-001", "a")); }));
    const IconSnapshot icon = *model->icon("set-001", "a");
    model->warm(QStringLiteral("set-001/a"));
    model->warm(QStringLiteral("set-001/a"));
    auto request = *PipelineImageRequest::full(icon, ProjectModel::warmPixels);
    ASSERT_TRUE(test::waitUntil([&] { return model->images()->cached(request) != nullptr; }));
    EXPECT_EQ(model->images()->cached(request)->size(), QSize(300, 300));
    ASSERT_EQ(decodes().size(), 1u);
    EXPECT_EQ(decodes()[0].first, icon.imageURL);
    EXPECT_NE(decodes()[0].second, std::this_thread::get_id());
}

TEST_F(ProjectImagesTest, AnIconPillTakesTheGridThumbnailFromMemoryOnly) {
    addIcon("set-001", "a");
    addIcon("set-001", "b");
    picture("a", 300);
    auto model = openWatched();
    ASSERT_TRUE(test::waitUntil([&] { return model->icon("set-001", "a")->stamp == FileStamp::of(store->iconImageURL("set-001", "a")); }));
    AgentHome& home = *model;
    const IconDrag a{"set-001", "a"};
    EXPECT_FALSE(home.image(a).isValid()) << "no thumbnail size yet";
    model->setThumbPixels(256);
    EXPECT_FALSE(home.image(a).isValid()) << "not in memory, and nothing is loaded for it";
    EXPECT_FALSE(home.image({"set-001", "zzz"}).isValid());
    test::pump(50);
    EXPECT_TRUE(decodes().empty());

    // The grid shows the icon: its thumbnail is decoded once and the pill finds it.
    auto request = *PipelineImageRequest::thumb(*model->icon("set-001", "a"), 256);
    bool shown = false;
    QObject grid;
    auto ticket = model->images()->image(request, false, &grid, [&](ImageBox box) { shown = box != nullptr; });
    ASSERT_TRUE(test::waitUntil([&] { return shown; }));
    QVariant pill = home.image(a);
    ASSERT_TRUE(pill.canConvert<QImage>());
    EXPECT_EQ(pill.value<QImage>().size(), QSize(256, 256));
    ASSERT_EQ(decodes().size(), 1u);
    EXPECT_NE(decodes()[0].second, std::this_thread::get_id());
    model->setThumbPixels(320);
    EXPECT_FALSE(home.image(a).isValid()) << "another size is another thumbnail";
}

TEST_F(ProjectImagesTest, ClosingTheProjectClosesItsPipeline) {
    addIcon("set-001", "a");
    auto model = openLoaded();
    std::shared_ptr<ImagePipeline> images = model->images();
    ASSERT_TRUE(images);
    EXPECT_NE(model->property("images").value<QObject*>(), nullptr);
    EXPECT_FALSE(images->isClosed());
    model->close();
    EXPECT_TRUE(images->isClosed());
}

} // namespace
} // namespace korvanta::app
