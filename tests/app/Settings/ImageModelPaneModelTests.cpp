/*
 * Tests the settings pane that picks an image provider, its key and its model, run over a real
 * choice model whose network and key checks are replaced by local lambdas. A test saves keys to
 * the file store first if it needs them, then calls start(), which writes image.json, builds the
 * choice and the pane over it, and waits for the pane to load. Key checks and model lists are
 * answered from pool threads, so tests wait on the pane's state before asserting what follows from
 * an answer. The pane points at the choice, which is why teardown removes the pane first and
 * drains the pool before the choice goes.
 */
#include "app/Settings/ImageModelPaneModel.hpp"

#include <gtest/gtest.h>

#include <QThreadPool>

#include "TestSupport.hpp"
#include "agent/Keys/FileKeyStore.hpp"
#include "app/Look/MenuContent.hpp"
#include "app/Settings/ImageModelChoiceModel.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

// Builds a listed model from just the parts a case needs. An omitted transparency stays nullopt,
// which is distinct from false: the footnote about cutting out a painted background is expected
// for a model marked false.
ImageModelOption option(std::string id, std::string name, std::optional<bool> transparency = std::nullopt,
                        std::optional<ImagePrice> price = std::nullopt) {
    ImageModelOption made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.transparency = transparency;
    made.price = price;
    return made;
}

// The pane over a real choice: a key file and image.json in a temporary folder; keys holding
// "bad" are rejected; OpenRouter's listing fails while `listFails` is set.
class ImageModelPane : public ::testing::Test {
protected:
    // The store exists before start() so that a test can save keys that the choice finds when it
    // is built.
    void SetUp() override {
        store = std::make_shared<agent::FileKeyStore>(dir / "keys.json");
    }

    // Builds the choice and the pane from the files as they are now, so keys and image.json have
    // to be in place first. With an empty string no image.json is written, and the pane comes up
    // on Codex.
    void start(const std::string& imageJSON = {}) {
        if (!imageJSON.empty()) {
            test::writeFile(dir / "config/image.json", imageJSON);
        }
        agent::ImageModelChoice::Dependencies deps;
        deps.keys = store;
        // Replies within the call, so the configuration folder is known at once and points into
        // the temporary folder.
        deps.environment = [this](std::function<void(Environment)> reply) {
            reply(Environment{{"KORVANTA_CONFIG_DIR", (dir / "config").string()}});
        };
        // Answers from a pool thread, so a saved key goes through a time without a verdict, and a
        // test has to wait for the outcome. nullopt means the key works; a string is the message
        // that the row's note later starts with.
        deps.verify = [](ImageProvider provider, std::string key, agent::ImageModelChoice::Done done) {
            QThreadPool::globalInstance()->start([provider, key, done] {
                done(key.find("bad") == std::string::npos
                         ? std::nullopt
                         : std::optional<std::string>(displayName(provider) + " rejected the key."));
            });
        };
        deps.lister = [this](ImageProvider provider, auto done) {
            // Read when the list is asked for, before the work is queued. Changing the flag later
            // leaves a listing already under way as it was and affects the next request.
            const bool fails = listFails.load();
            QThreadPool::globalInstance()->start([provider, done, fails] {
                if (fails) {
                    done({}, "OpenRouter answered 502");
                } else if (provider == ImageProvider::openrouter) {
                    // The price range has equal ends, 0.039 to 0.039, and shows as the single
                    // "$0.039 an image". The last number, 0.002, becomes the footnote's amount for
                    // each reference image.
                    done({option("google/gemini", "Google: Gemini Image", false,
                                  ImagePrice{ImagePrice::Range{0.039, 0.039}, std::nullopt, 0.002}),
                          option("openai/gpt", "OpenAI: GPT Image", true)},
                         std::nullopt);
                } else {
                    done({option("gpt-image-1", "GPT Image 1", true)}, std::nullopt);
                }
            });
        };
        deps.builtInOpenAI = {option("gpt-image-1", "GPT Image 1", true)};
        // Only OpenAI has a default model, so its case shows "GPT Image 1" without a pick, while
        // Codex and the custom endpoint ask the user to choose one.
        deps.defaultModel = [](ImageProvider provider) {
            return provider == ImageProvider::openai ? std::optional<std::string>("gpt-image-1") : std::nullopt;
        };
        // The choice is built before the pane, which takes a plain pointer to it and does not own
        // it.
        images = std::make_unique<ImageModelChoiceModel>(std::move(deps), agent::KeyStoreChoice::Kind::file);
        pane = std::make_unique<ImageModelPaneModel>();
        pane->setImagesObject(images.get());
        pane->shown();
        // A failed wait ends start() but not the test that called it, because a fatal assertion
        // returns from its own function only.
        ASSERT_TRUE(test::waitUntil([&] { return pane->loaded(); }));
    }

    // The order matters: the pane goes while the choice it points to still exists, then the pool
    // finishes so that no worker is left to call back, then the event loop runs briefly for
    // results already posted, and the choice goes last. It also works when nothing was started,
    // since resetting an empty pointer does nothing, so a test may call it between cases.
    void TearDown() override {
        pane.reset();
        QThreadPool::globalInstance()->waitForDone();
        test::pump(20);
        images.reset();
    }

    // Waits for the provider's key check to end in `status` and its list to arrive.
    bool settled(const QString& provider, const QString& status) {
        // Both conditions are needed because the key check and the list are separate pool tasks
        // that may end in either order.
        return test::waitUntil([&] {
            return pane->keyRow(provider).value("status").toString() == status &&
                   images->lists().value(provider).toMap().value("state") == "loaded";
        });
    }

    // Members are destroyed in reverse order, so the application object outlives the models, and
    // the pane goes before the choice.
    test::AppFixture app;
    test::TempDir dir;
    std::shared_ptr<agent::FileKeyStore> store;
    // Atomic, so the flag can be read and set whichever thread asks for a list.
    std::atomic<bool> listFails{false};
    std::unique_ptr<ImageModelChoiceModel> images;
    std::unique_ptr<ImageModelPaneModel> pane;
};

// Runs each case on fresh files and compares everything the pane shows for it, so a text that
// belongs to one provider cannot leak into another's page unnoticed.
TEST_F(ImageModelPane, EachProviderShowsItsOwnRowsAndFootnote) {
    struct Case {
        const char* what;
        std::string imageJSON;
        std::vector<std::pair<ImageProvider, std::string>> keys;
        const char* title;
        bool keyed;
        const char* modelTitle;
        const char* detail;
        const char* price;
        const char* footnote;
        bool amber;
    };
    // The last case keeps a picked id that the loaded list lacks: the raw id "gone/model" is the
    // title, and the detail, price and footnote stay empty because no listed entry supplies them.
    const std::vector<Case> cases = {
        {"codex", "", {}, "Codex \u00B7 ChatGPT plan", true, "Choose a Model", "Pick a model, or renders fail.", "",
         "Codex draws with the Codex command-line tool on this computer, within your plan's daily image limit. No bill per image.", false},
        {"custom", R"({"provider": "custom"})", {}, "Custom endpoint", false, "Choose a Model",
         "Pick a model, or renders fail.", "",
         "Images render on the custom endpoint set in image.json, which no row here edits. Pick a provider above to "
         "switch.",
         true},
        {"openai without a key", R"({"provider": "openai"})", {}, "OpenAI \u00B7 API key", false, "GPT Image 1", "",
         "Not listed", "", false},
        {"openrouter with a picked model", R"({"provider": "openrouter", "models": {"openrouter": "google/gemini"}})",
         {{ImageProvider::openrouter, "sk-or-v1-0123456789abcdef"}}, "OpenRouter \u00B7 API key", true, "Gemini Image",
         "By Google", "$0.039 an image",
         "Each reference image adds $0.002, and every render sends at least one. This model paints a background, "
         "which Korvanta cuts out on your computer. Fine edges may come out less clean.",
         false},
        {"openrouter with a model the list lost", R"({"provider": "openrouter", "models": {"openrouter": "gone/model"}})",
         {{ImageProvider::openrouter, "sk-or-v1-0123456789abcdef"}}, "OpenRouter \u00B7 API key", true, "gone/model",
         "", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes down the previous case's models before their files are removed, so no worker from
        // that case is still running when the next one starts. On the first pass there is nothing
        // to take down.
        TearDown();
        fs::remove_all(dir / "config");
        fs::remove(dir / "keys.json");
        // Keys are saved before start() so that the pane comes up already keyed.
        for (const auto& [provider, key] : c.keys) {
            store->save(key, provider);
        }
        start(c.imageJSON);
        // Codex counts as keyed through its plan, without a key or a list to wait for. Cases
        // without a key skip the wait too, as their expected texts do not depend on a fetched
        // list.
        if (c.keyed && pane->provider() != "codex") {
            ASSERT_TRUE(test::waitUntil([&] { return pane->modelList() == "loaded"; }));
        }
        EXPECT_EQ(pane->providerTitle().toStdString(), c.title);
        EXPECT_EQ(pane->keyed(), c.keyed);
        EXPECT_EQ(pane->modelTitle().toStdString(), c.modelTitle);
        EXPECT_EQ(pane->modelDetail().toStdString(), c.detail);
        EXPECT_EQ(pane->priceValue().toStdString(), c.price);
        EXPECT_EQ(pane->footnote().toStdString(), c.footnote);
        EXPECT_EQ(pane->footnoteAmber(), c.amber);
    }
}

// A failed list puts the provider's message in the detail line, and a retry replaces it with the
// model's own detail without a restart.
TEST_F(ImageModelPane, AFailedListOffersRetry) {
    store->save("sk-or-v1-0123456789abcdef", ImageProvider::openrouter);
    listFails = true;
    start(R"({"provider": "openrouter", "models": {"openrouter": "google/gemini"}})");
    ASSERT_TRUE(test::waitUntil([&] { return pane->modelList() == "failed"; }));
    EXPECT_EQ(pane->modelDetail(), "Couldn't load the models: OpenRouter answered 502");
    // Cleared before the retry, because the flag is read at the moment the list is requested.
    listFails = false;
    pane->retryModels();
    ASSERT_TRUE(test::waitUntil([&] { return pane->modelList() == "loaded"; }));
    EXPECT_EQ(pane->modelDetail(), "By Google");
    // The spoken value keeps the full listed name, "Google: Gemini Image", while the visible title
    // drops the maker and the detail line says "By Google".
    EXPECT_EQ(pane->modelAccessibleValue(),
              "Google: Gemini Image, $0.039 an image \u00B7 no transparency");
}

// addKey() opens the field and also remembers that the user wants this provider; a key that passes
// its check then switches to it and ends the wait.
TEST_F(ImageModelPane, AWaitedForKeyThatWorksChoosesItsProvider) {
    start();
    EXPECT_EQ(pane->provider(), "codex");
    pane->addKey("openai");
    EXPECT_EQ(pane->editing(), "openai");
    EXPECT_EQ(pane->waitingForKey(), "openai");

    // Blank keys save nothing and leave the field open.
    for (const char* blank : {"", "   ", " \n\t "}) {
        // canSave() is static and looks at the text alone. saveKey() is called regardless, to show
        // that it refuses a blank by itself and does not rely on a disabled button.
        EXPECT_FALSE(ImageModelPaneModel::canSave(blank)) << blank;
        pane->saveKey("openai", blank);
        EXPECT_EQ(pane->editing(), "openai");
    }
    EXPECT_TRUE(ImageModelPaneModel::canSave("  k  "));

    // The spaces and the newline around the key are trimmed before it is stored, as the comparison
    // with the store below shows.
    pane->saveKey("openai", "  sk-proj-0123456789abcdefghijk\n");
    EXPECT_EQ(pane->editing(), "");  // closed at once
    // The field closes at once, but the provider changes after the check has answered from the
    // pool, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return pane->provider() == "openai"; }));
    EXPECT_EQ(pane->waitingForKey(), "");
    EXPECT_EQ(store->key(ImageProvider::openai), "sk-proj-0123456789abcdefghijk");
    const auto row = pane->keyRow("openai");
    EXPECT_EQ(row.value("status"), "works");
    // The mask keeps the "sk-" prefix and the last four characters:
    // "sk-proj-0123456789abcdefghijk" becomes "sk-", an ellipsis and "hijk".
    EXPECT_EQ(row.value("mask"), QString::fromUtf8("sk-\u2026hijk"));
    EXPECT_EQ(row.value("maskLabel"), "Key ending hijk");
    EXPECT_EQ(row.value("inUse"), true);
    // The removal text depends on use: removing the key of the provider in use sends images back
    // to Codex, while removing another's just says that provider can't render.
    EXPECT_EQ(row.value("removalMessage"), "Images go back to Codex until you add a key again.");
    EXPECT_EQ(pane->keyRow("openrouter").value("removalMessage"), "OpenRouter can't render until you add a key again.");
    EXPECT_EQ(pane->keyRow("openrouter").value("removalTitle"), "Remove the OpenRouter key?");
    EXPECT_EQ(pane->keyRow("openrouter").value("prompt"), "Paste your OpenRouter API key");
}

// Covers the ways a wait ends without a switch: a rejected key, another field opened, and a
// cancel.
TEST_F(ImageModelPane, AKeyThatFailsOrAWaitGivenUpChoosesNothing) {
    start();
    // Rejected: the note, and the choice stays with Codex.
    pane->addKey("openai");
    // The text "bad" in the key makes the scripted check reject it.
    pane->saveKey("openai", "sk-bad-0123456789abcdefghijk");
    ASSERT_TRUE(settled("openai", "failed"));
    // Nothing signals that a switch did not happen, so the event loop runs a little longer to let
    // a late one show before the provider is compared.
    test::pump(50);
    EXPECT_EQ(pane->provider(), "codex");
    EXPECT_EQ(pane->waitingForKey(), "");
    const auto row = pane->keyRow("openai");
    EXPECT_EQ(row.value("status"), "failed");
    EXPECT_EQ(row.value("note"), "OpenAI rejected the key. The key is saved; replace it or try again later.");

    // Opening OpenRouter's field while waiting for OpenAI's key drops the wait.
    pane->addKey("openai");
    // setEditing() with another provider ends the wait, and going back to OpenAI the same way does
    // not restart it. The working key saved next is therefore kept without changing the provider.
    pane->setEditing("openrouter");
    EXPECT_EQ(pane->editing(), "openrouter");
    EXPECT_EQ(pane->waitingForKey(), "");
    pane->setEditing("openai");
    pane->saveKey("openai", "sk-proj-0123456789abcdefghijk");
    ASSERT_TRUE(settled("openai", "works"));
    test::pump(50);
    EXPECT_EQ(pane->keyRow("openai").value("status"), "works");
    EXPECT_EQ(pane->provider(), "codex");

    // A cancelled field keeps nothing waiting; closing a field keeps the wait until then.
    pane->addKey("openrouter");
    // An empty name closes the field and keeps the wait, whereas cancelKey() below clears both.
    pane->setEditing("");
    EXPECT_EQ(pane->waitingForKey(), "openrouter");
    pane->setEditing("openrouter");
    pane->cancelKey("openrouter");
    EXPECT_EQ(pane->editing(), "");
    EXPECT_EQ(pane->waitingForKey(), "");
}

// With a key stored for OpenRouter and none for OpenAI, the same menu shows both outcomes: one
// entry switches provider, the other opens a key field.
TEST_F(ImageModelPane, ProviderMenuOffersKeysAndChoices) {
    store->save("sk-or-v1-0123456789abcdef", ImageProvider::openrouter);
    start(R"({"provider": "custom"})");
    pane->fillProviderMenu();
    auto* menu = qobject_cast<MenuContent*>(pane->providerMenuObject());
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> shown;
    // Flattens each entry to one string of mark, title and enabled state, so a single comparison
    // covers order, texts, the separator and the check mark.
    for (const auto& entry : menu->entries()) {
        shown.push_back(entry.kind == ActionMenuItem::Kind::Separator
                            ? "---"
                            : (entry.checked ? "[x] " : "[ ] ") + entry.title.toStdString() +
                                  (entry.enabled ? "" : " (disabled)"));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"[ ] Codex \u00B7 ChatGPT plan", "[ ] OpenAI \u00B7 Add a Key\u2026",
                                               "[ ] OpenRouter \u00B7 API key", "[x] Custom endpoint", "---",
                                               "[ ] On-device models are coming (disabled)"}));
    // Positions count from 0 in the order listed above: 1 is OpenAI, 2 is OpenRouter, 3 is the
    // custom endpoint.
    menu->trigger(3);  // the custom endpoint does nothing
    EXPECT_EQ(pane->provider(), "custom");
    menu->trigger(1);
    EXPECT_EQ(pane->editing(), "openai");
    EXPECT_EQ(pane->waitingForKey(), "openai");
    // OpenRouter already has a key, so this switches at once, even though the field for OpenAI was
    // left open.
    menu->trigger(2);
    EXPECT_EQ(pane->provider(), "openrouter");
}

} // namespace
} // namespace korvanta::app
