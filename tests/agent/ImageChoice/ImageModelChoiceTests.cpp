#include "agent/ImageChoice/ImageModelChoice.hpp"

#include <deque>
#include <mutex>

#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "agent/Keys/KeyStoreError.hpp"

namespace korvanta::agent {
namespace {

namespace fs = std::filesystem;
using Choice = ImageModelChoice;

ImageModelOption option(std::string id, std::string name) {
    ImageModelOption made;
    made.id = std::move(id);
    made.name = std::move(name);
    return made;
}


// A key store in memory that records each call in order.
class RecordingStore final : public ImageKeyStoring {
public:
    std::optional<std::string> key(ImageProvider provider) override {
        std::lock_guard guard(mutex);
        calls.push_back("key " + rawValue(provider));
        auto found = stored.find(provider);
        return found == stored.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    std::map<ImageProvider, std::string> masks() override {
        std::lock_guard guard(mutex);
        calls.push_back("masks");
        if (failMasks) {
            throw KeyStoreError("The keyring refused: locked");
        }
        std::map<ImageProvider, std::string> result;
        for (const auto& [provider, key] : stored) {
            result[provider] = "mask of " + key;
        }
        return result;
    }
    void save(const std::string& key, ImageProvider provider) override {
        std::lock_guard guard(mutex);
        calls.push_back("save " + rawValue(provider) + " " + key);
        if (failWrites) {
            throw KeyStoreError("The keyring refused: no collection");
        }
        stored[provider] = key;
    }
    void deleteKey(ImageProvider provider) override {
        std::lock_guard guard(mutex);
        calls.push_back("delete " + rawValue(provider));
        if (failWrites) {
            throw KeyStoreError("The keyring refused: no collection");
        }
        stored.erase(provider);
    }

    std::mutex mutex;
    std::vector<std::string> calls;
    std::map<ImageProvider, std::string> stored;
    bool failMasks = false;
    bool failWrites = false;
};

// Runs nothing by itself: the test decides when background work and GUI-thread continuations
// run. Background work runs newest first, as an unordered pool may run it.
struct Harness {
    test::TempDir dir;
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    std::deque<std::function<void()>> background;
    std::deque<std::function<void()>> main;
    std::deque<std::pair<std::string, Choice::Done>> verifications;
    std::deque<std::pair<ImageProvider, std::function<void(std::vector<ImageModelOption>, std::optional<std::string>)>>>
        listings;
    int environmentCalls = 0;
    std::map<Choice::Field, int> changes;
    std::vector<ImageModelOption> builtIn{option("gpt-image-a", "Image A"), option("gpt-image-b", "Image B")};
    std::unique_ptr<Choice> choice;

    Harness() {
        Choice::Dependencies deps;
        deps.keys = store;
        deps.background = [this](std::function<void()> work) { background.push_back(std::move(work)); };
        deps.main = [this](std::function<void()> work) { main.push_back(std::move(work)); };
        deps.environment = [this](std::function<void(Environment)> reply) {
            ++environmentCalls;
            reply(Environment{{"KORVANTA_CONFIG_DIR", dir.path().string()}});
        };
        deps.verify = [this](ImageProvider, std::string key, Choice::Done done) {
            verifications.emplace_back(std::move(key), std::move(done));
        };
        deps.lister = [this](ImageProvider provider, auto done) { listings.emplace_back(provider, std::move(done)); };
        deps.builtInOpenAI = builtIn;
        deps.defaultModel = [this](ImageProvider provider) {
            return provider == ImageProvider::openai ? std::optional<std::string>(builtIn.front().id) : std::nullopt;
        };
        deps.changed = [this](Choice::Field field) { ++changes[field]; };
        deps.stamp = [] { return std::string("20261214T120000Z"); };
        choice = std::make_unique<Choice>(std::move(deps));
    }

    fs::path file() const { return dir / "image.json"; }

    // Runs queued work until nothing is left but answers of the provider stand-ins.
    void settle() {
        while (!background.empty() || !main.empty()) {
            while (!background.empty()) {
                auto work = std::move(background.back());
                background.pop_back();
                work();
            }
            while (!main.empty()) {
                auto work = std::move(main.front());
                main.pop_front();
                work();
            }
        }
    }

    void verify(std::optional<std::string> error = std::nullopt) {
        ASSERT_FALSE(verifications.empty());
        auto [key, done] = std::move(verifications.front());
        verifications.pop_front();
        done(std::move(error));
        settle();
    }

    void list(std::vector<ImageModelOption> options, std::optional<std::string> error = std::nullopt) {
        ASSERT_FALSE(listings.empty());
        auto [provider, done] = std::move(listings.front());
        listings.pop_front();
        done(std::move(options), std::move(error));
        settle();
    }

    void load() {
        choice->reload();
        settle();
        ASSERT_TRUE(choice->loaded());
    }
};

TEST(ImageModelChoice, OverlappingReloadsShareOneRead) {
    Harness h;
    h.store->stored[ImageProvider::openai] = "sk-a";
    int finished = 0;
    h.choice->reload([&] { ++finished; });
    h.choice->reload([&] { ++finished; });
    EXPECT_FALSE(h.choice->loaded());
    EXPECT_FALSE(h.choice->canSelect(ImageProvider::codex));
    h.settle();
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(h.store->calls, std::vector<std::string>{"masks"});
    EXPECT_EQ(h.environmentCalls, 1);
    EXPECT_TRUE(h.choice->loaded());
    EXPECT_EQ(h.choice->masks(), (std::map<ImageProvider, std::string>{{ImageProvider::openai, "mask of sk-a"}}));
    EXPECT_EQ(h.choice->problem(), std::nullopt);

    h.choice->reload([&] { ++finished; });
    h.settle();
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(h.environmentCalls, 1) << "the environment is asked once";
    EXPECT_EQ(h.changes[Choice::Field::loaded], 1);
    EXPECT_EQ(h.changes[Choice::Field::masks], 1) << "an equal value notifies nobody";
}

TEST(ImageModelChoice, ALocalChangeDuringAReadDropsTheReadSettings) {
    Harness h;
    h.store->stored[ImageProvider::openai] = "sk-a";
    h.load();
    test::writeFile(h.file(), R"({"provider":"codex","models":{"openai":"from-disk"}})");
    h.store->stored[ImageProvider::openrouter] = "or-b";
    h.choice->reload();
    h.choice->select(ImageProvider::openai);
    h.settle();
    EXPECT_EQ(h.choice->provider(), ImageProvider::openai);
    EXPECT_EQ(h.choice->settings().model(ImageProvider::openai), std::nullopt) << "the read's settings are dropped";
    EXPECT_EQ(h.choice->masks().count(ImageProvider::openrouter), 0u) << "and its masks";
    EXPECT_EQ(ImageSettings::load({{"KORVANTA_CONFIG_DIR", h.dir.path().string()}}).provider, ImageProvider::openai);

    // A failure of that read is still shown.
    h.store->failMasks = true;
    h.choice->reload();
    h.choice->select(ImageProvider::codex);
    h.settle();
    EXPECT_EQ(h.choice->problem(), "The keyring refused: locked");
    EXPECT_EQ(h.choice->provider(), ImageProvider::codex);
}

TEST(ImageModelChoice, KeyStoreCallsRunInTheOrderAsked) {
    Harness h;
    h.load();
    h.choice->saveKey("  sk-first-0123456789abcdefgh\n", ImageProvider::openai);
    h.choice->saveKey("sk-second-0123456789abcdefg", ImageProvider::openai);
    h.settle();
    // Only the second save reaches its check and list.
    ASSERT_EQ(h.verifications.size(), 1u);
    EXPECT_EQ(h.verifications.front().first, "sk-second-0123456789abcdefg");
    h.verify();
    h.list({option("listed", "Listed")});
    EXPECT_EQ(h.store->stored[ImageProvider::openai], "sk-second-0123456789abcdefg");
    EXPECT_EQ(h.choice->masks().at(ImageProvider::openai), "sk-\u2026defg");
    EXPECT_EQ(h.choice->checks().at(ImageProvider::openai), Choice::KeyCheck::works());
    EXPECT_EQ(h.choice->lists().at(ImageProvider::openai),
              Choice::ModelList::loaded({option("listed", "Listed")}));

    // A save followed at once by a removal leaves nothing stored.
    h.choice->saveKey("or-key-0123456789abcdefghij", ImageProvider::openrouter);
    h.choice->removeKey(ImageProvider::openrouter);
    h.settle();
    EXPECT_EQ(h.store->stored.count(ImageProvider::openrouter), 0u);
    EXPECT_EQ(h.choice->masks().count(ImageProvider::openrouter), 0u);
    EXPECT_TRUE(h.verifications.empty());
    EXPECT_EQ(h.store->calls,
              (std::vector<std::string>{"masks", "save openai sk-first-0123456789abcdefgh",
                                        "save openai sk-second-0123456789abcdefg",
                                        "save openrouter or-key-0123456789abcdefghij", "delete openrouter"}));
}

TEST(ImageModelChoice, BlankKeysAndCodexTakeNoStep) {
    Harness h;
    h.load();
    int done = 0;
    h.choice->saveKey(" \n\t ", ImageProvider::openai, [&] { ++done; });
    h.choice->saveKey("sk-codex-0123456789abcdefgh", ImageProvider::codex, [&] { ++done; });
    h.choice->removeKey(ImageProvider::codex, [&] { ++done; });
    h.settle();
    EXPECT_EQ(done, 3);
    EXPECT_EQ(h.store->calls, std::vector<std::string>{"masks"});
    EXPECT_TRUE(h.choice->checks().empty());
}

TEST(ImageModelChoice, FailuresOfTheStoreAndTheProviderAreShown) {
    Harness h;
    h.load();
    h.store->failWrites = true;
    h.choice->saveKey("sk-0123456789abcdefghijk", ImageProvider::openai);
    h.settle();
    EXPECT_EQ(h.choice->checks().at(ImageProvider::openai),
              Choice::KeyCheck::failed("Couldn't save the key: The keyring refused: no collection"));
    EXPECT_TRUE(h.choice->masks().empty());
    EXPECT_TRUE(h.verifications.empty());

    h.choice->removeKey(ImageProvider::openai);
    h.settle();
    EXPECT_EQ(h.choice->checks().at(ImageProvider::openai),
              Choice::KeyCheck::failed("Couldn't remove the key: The keyring refused: no collection"));

    h.store->failWrites = false;
    h.choice->saveKey("or-0123456789abcdefghijk", ImageProvider::openrouter);
    h.settle();
    h.verify("OpenRouter rejected the key");
    EXPECT_EQ(h.choice->checks().at(ImageProvider::openrouter), Choice::KeyCheck::failed("OpenRouter rejected the key"));
    EXPECT_EQ(h.choice->lists().at(ImageProvider::openrouter), Choice::ModelList::loading()) << "listed all the same";
    h.list({}, "OpenRouter's model list is unavailable");
    EXPECT_EQ(h.choice->lists().at(ImageProvider::openrouter),
              Choice::ModelList::failed("OpenRouter's model list is unavailable"));
    EXPECT_TRUE(h.choice->options(ImageProvider::openrouter).empty());
}

TEST(ImageModelChoice, AFailedOpenAIListFallsBackToTheBuiltInOne) {
    Harness h;
    h.store->stored[ImageProvider::openai] = "sk-a";
    h.load();
    EXPECT_EQ(h.choice->options(ImageProvider::openai), h.builtIn) << "nothing fetched yet";
    EXPECT_EQ(h.choice->pickedOption(ImageProvider::openai), h.builtIn.front());
    h.choice->loadModels(ImageProvider::openai, false);
    h.choice->loadModels(ImageProvider::openai, false);
    EXPECT_EQ(h.listings.size(), 1u) << "a fetch under way is not repeated";
    h.list({}, "OpenAI's model list is unavailable");
    EXPECT_EQ(h.choice->lists().at(ImageProvider::openai), Choice::ModelList::loaded(h.builtIn));
    EXPECT_EQ(h.choice->options(ImageProvider::openai), h.builtIn);
    h.choice->loadModels(ImageProvider::openrouter, true);
    h.choice->loadModels(ImageProvider::custom, true);
    EXPECT_TRUE(h.listings.empty()) << "no key, or not listable";
}

TEST(ImageModelChoice, AForcedListDuringACheckLeavesTheCheckToFinish) {
    Harness h;
    h.load();
    h.choice->saveKey("sk-0123456789abcdefghijk", ImageProvider::openai);
    h.settle();
    EXPECT_EQ(h.choice->checks().at(ImageProvider::openai), Choice::KeyCheck::checking());
    h.choice->loadModels(ImageProvider::openai, true);
    ASSERT_EQ(h.listings.size(), 1u);
    h.verify();
    EXPECT_EQ(h.choice->checks().at(ImageProvider::openai), Choice::KeyCheck::works());
    EXPECT_EQ(h.listings.size(), 1u) << "the newer listing stands in for the check's own";
    h.list({option("forced", "Forced")});
    EXPECT_EQ(h.choice->options(ImageProvider::openai), (std::vector<ImageModelOption>{option("forced", "Forced")}));
}

TEST(ImageModelChoice, RemovingTheChosenProvidersKeySwitchesToCodex) {
    Harness h;
    h.store->stored[ImageProvider::openai] = "sk-a";
    h.store->stored[ImageProvider::openrouter] = "or-b";
    test::writeFile(h.file(), R"({"provider":"openai","models":{"openai":"gpt-image-b"}})");
    h.load();
    EXPECT_EQ(h.choice->provider(), ImageProvider::openai);

    h.choice->removeKey(ImageProvider::openrouter);
    h.settle();
    EXPECT_EQ(h.choice->provider(), ImageProvider::openai) << "another provider's key leaves the choice";

    h.choice->removeKey(ImageProvider::openai);
    h.settle();
    EXPECT_EQ(h.choice->provider(), ImageProvider::codex);
    auto written = ImageSettings::load({{"KORVANTA_CONFIG_DIR", h.dir.path().string()}});
    EXPECT_EQ(written.provider, ImageProvider::codex);
    EXPECT_EQ(written.model(ImageProvider::openai), "gpt-image-b") << "the model stays";
    EXPECT_FALSE(h.choice->canSelect(ImageProvider::openai));
}

TEST(ImageModelChoice, SelectingAndPicking) {
    Harness h;
    h.store->stored[ImageProvider::openai] = "sk-a";
    h.store->stored[ImageProvider::custom] = "c";
    h.choice->pickModel("early", ImageProvider::openai);
    h.choice->select(ImageProvider::openai);
    EXPECT_EQ(h.choice->settings(), ImageSettings{}) << "nothing before the first read";
    h.load();
    EXPECT_FALSE(fs::exists(h.file()));

    h.choice->select(ImageProvider::custom);
    h.choice->select(ImageProvider::openrouter);
    h.choice->select(ImageProvider::codex);
    h.choice->pickModel(std::nullopt, ImageProvider::openai);
    EXPECT_FALSE(fs::exists(h.file())) << "nothing changed, nothing written";

    h.choice->pick(ImageProvider::openai, "gpt-image-b");
    auto written = ImageSettings::load({{"KORVANTA_CONFIG_DIR", h.dir.path().string()}});
    EXPECT_EQ(written.provider, ImageProvider::openai);
    EXPECT_EQ(written.model(ImageProvider::openai), "gpt-image-b");
    EXPECT_EQ(h.choice->pickedOption(ImageProvider::openai), h.builtIn[1]);
    fs::remove(h.file());
    h.choice->pick(ImageProvider::openai, "gpt-image-b");
    EXPECT_FALSE(fs::exists(h.file()));
    h.choice->pickModel("gpt-image-a", ImageProvider::openrouter);
    EXPECT_EQ(ImageSettings::load({{"KORVANTA_CONFIG_DIR", h.dir.path().string()}}).model(ImageProvider::openrouter),
              "gpt-image-a");
}

TEST(ImageModelChoice, AnImageFileThatDoesNotParseIsMovedAsideBeforeItIsReplaced) {
    Harness h;
    h.store->stored[ImageProvider::openai] = "sk-a";
    test::writeFile(h.file(), "{\"provider\": \"openai\", \"baseURL\": ");
    h.load();
    ASSERT_TRUE(h.choice->problem());
    EXPECT_NE(h.choice->problem()->find("is not valid image settings"), std::string::npos) << *h.choice->problem();
    EXPECT_EQ(h.choice->provider(), ImageProvider::codex);

    h.choice->select(ImageProvider::openai);
    fs::path aside = h.dir / "image.json.invalid-20261214T120000Z";
    EXPECT_EQ(test::readFile(aside), "{\"provider\": \"openai\", \"baseURL\": ");
    EXPECT_EQ(ImageSettings::load({{"KORVANTA_CONFIG_DIR", h.dir.path().string()}}).provider, ImageProvider::openai);
    EXPECT_EQ(h.choice->problem(), h.file().string() + " was not valid image settings; it was kept as " + aside.string());

    h.choice->select(ImageProvider::codex);
    EXPECT_EQ(h.choice->problem(), std::nullopt);
}

TEST(ImageModelChoice, LateAnswersReachNoChoiceThatIsGone) {
    Harness h;
    h.load();
    h.choice->saveKey("sk-0123456789abcdefghijk", ImageProvider::openai);
    h.settle();
    h.choice.reset();
    h.verify();
    EXPECT_TRUE(h.main.empty());
}

} // namespace
} // namespace korvanta::agent
