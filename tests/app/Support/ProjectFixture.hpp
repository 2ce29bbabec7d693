#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QSettings>

#include "TestSupport.hpp"
#include "app/Chat/ConversationHub.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::test {

// A project in a temporary folder with its own settings file and hub, and a model opened on it.
class ProjectFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store->create()); }

    void addIcon(const std::string& set, const std::string& slug, std::int64_t created = 1'700'000'000,
                 bool favorite = false) {
        ProjectStore::AddIconArguments arguments;
        arguments.set = set;
        arguments.slug = slug;
        arguments.title = slug;
        arguments.prompt = "a " + slug;
        arguments.by = "claude-code";
        std::filesystem::path image = dir.path() / "renders" / (slug + ".png");
        writeFile(image, "image " + slug);
        arguments.image = image;
        arguments.imageInfo = ImageInfo{1024, 1024, false};
        arguments.created = Date(std::chrono::seconds(created));
        store->addIcon(arguments);
        if (favorite) {
            store->setFavorite(set, slug, true);
        }
    }

    std::unique_ptr<app::ProjectModel> open() {
        app::ProjectModel::Timing timing;
        timing.jobsPoll = std::chrono::milliseconds(200);
        timing.notice = std::chrono::seconds(60);
        return std::make_unique<app::ProjectModel>(store, hub.get(), *settings, timing);
    }

    // Opens the model and waits for its first read to be applied.
    std::unique_ptr<app::ProjectModel> openLoaded() {
        auto model = open();
        EXPECT_TRUE(loaded(*model));
        return model;
    }

    static bool loaded(app::ProjectModel& model) {
        return waitUntil([&] { return model.loaded() && !model.reading(); });
    }

    AppFixture app;
    TempDir dir;
    std::shared_ptr<ProjectStore> store = std::make_shared<ProjectStore>(dir.path() / "app");
    std::unique_ptr<QSettings> settings = std::make_unique<QSettings>(
        QString::fromStdString((dir.path() / "settings.ini").string()), QSettings::IniFormat);
    std::unique_ptr<app::ConversationHub> hub = std::make_unique<app::ConversationHub>(store, *settings);
};

} // namespace korvanta::test
