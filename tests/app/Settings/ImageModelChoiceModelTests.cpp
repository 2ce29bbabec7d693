#include "app/Settings/ImageModelChoiceModel.hpp"

#include <gtest/gtest.h>

#include "tests/app/Support/EventLoop.hpp"
#include "TestSupport.hpp"
#include "agent/Keys/FileKeyStore.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

ImageModelOption option(std::string id, std::string name) {
    ImageModelOption made;
    made.id = std::move(id);
    made.name = std::move(name);
    return made;
}


TEST(ImageModelChoiceModel, SavesAKeyOffTheGUIThreadAndChoosesItsProvider) {
    test::AppFixture app;
    test::TempDir dir;
    auto store = std::make_shared<agent::FileKeyStore>(dir / "support/dev-image-keys.json");
    agent::ImageModelChoice::Dependencies deps;
    deps.keys = store;
    deps.environment = [&dir](std::function<void(Environment)> reply) {
        reply(Environment{{"KORVANTA_CONFIG_DIR", (dir / "config").string()}});
    };
    // The provider stand-ins answer from another thread, as a network request would.
    deps.verify = [](ImageProvider, std::string key, agent::ImageModelChoice::Done done) {
        QThreadPool::globalInstance()->start([key, done] {
            done(key.find("bad") == std::string::npos ? std::nullopt
                                                      : std::optional<std::string>("OpenAI rejected the key"));
        });
    };
    deps.lister = [](ImageProvider, auto done) {
        QThreadPool::globalInstance()->start([done] { done({option("listed-model", "Listed")}, std::nullopt); });
    };
    ImageModelChoiceModel model(std::move(deps), agent::KeyStoreChoice::Kind::file);
    EXPECT_EQ(model.keyStore(), "file");
    int loaded = 0;
    int masks = 0;
    int settings = 0;
    QObject::connect(&model, &ImageModelChoiceModel::loadedChanged, [&] { ++loaded; });
    QObject::connect(&model, &ImageModelChoiceModel::masksChanged, [&] { ++masks; });
    QObject::connect(&model, &ImageModelChoiceModel::settingsChanged, [&] { ++settings; });

    model.reload();
    ASSERT_TRUE(test::waitUntil([&] { return model.loaded(); }));
    EXPECT_EQ(loaded, 1);
    EXPECT_FALSE(model.canSelect("openai"));

    model.saveKey("  sk-proj-0123456789abcdefghijk\n", "openai");
    ASSERT_TRUE(test::waitUntil([&] {
        return model.lists().value("openai").toMap().value("state").toString() == "loaded";
    }));
    EXPECT_EQ(model.checks().value("openai").toMap().value("state").toString(), "works");
    EXPECT_EQ(model.masks().value("openai").toString(), QString::fromUtf8("sk-\u2026hijk"));
    EXPECT_EQ(masks, 1);
    EXPECT_EQ(store->key(ImageProvider::openai), "sk-proj-0123456789abcdefghijk");
    auto options = model.lists().value("openai").toMap().value("options").toList();
    ASSERT_EQ(options.size(), 1);
    EXPECT_EQ(options.front().toMap().value("id").toString(), "listed-model");

    model.pick("openai", "listed-model");
    EXPECT_EQ(model.provider(), "openai");
    EXPECT_EQ(model.model("openai"), "listed-model");
    EXPECT_EQ(settings, 1);
    auto written = ImageSettings::load({{"KORVANTA_CONFIG_DIR", (dir / "config").string()}});
    EXPECT_EQ(written.provider, ImageProvider::openai);

    model.saveKey("sk-bad-0123456789abcdefghijk", "openai");
    ASSERT_TRUE(test::waitUntil([&] {
        return model.checks().value("openai").toMap().value("state").toString() == "failed";
    }));
    EXPECT_EQ(model.checks().value("openai").toMap().value("message").toString(), "OpenAI rejected the key");

    model.removeKey("openai");
    ASSERT_TRUE(test::waitUntil([&] { return model.provider() == "codex"; }));
    EXPECT_FALSE(model.hasKey("openai"));
    EXPECT_EQ(store->key(ImageProvider::openai), std::nullopt);
    EXPECT_FALSE(model.hasKey("no-such-provider"));
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace
} // namespace korvanta::app
