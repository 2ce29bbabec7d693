/*
 * Checks how ImageModelSection turns the state of an ImageModelChoice into the provider chips, the
 * model row and the provider whose list is still wanted. `Choice` builds an ImageModelChoice whose
 * queues, lister and key check are supplied by the test, so the work runs on the test's own thread
 * and no list is fetched. A test loads the choice, starts a listing or a pick, calls `settle` to
 * run the queued work and hands over a list with `answer`. Only then does it read the chips or the
 * row again.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "agent/Keys/FileKeyStore.hpp"
#include "app/Options/ImageModelSection.hpp"

using namespace korvanta;
using namespace korvanta::app;
using agent::ImageModelChoice;
namespace fs = std::filesystem;

namespace {

// Transparency left unset is a third state beside true and false.
ImageModelOption option(std::string id, std::string name, std::optional<bool> transparency = std::nullopt) {
    ImageModelOption made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.transparency = transparency;
    return made;
}

// A choice over image.json and a key file in a temporary folder; its background steps and
// continuations run when `settle` says, and model lists are answered by the test.
struct Choice {
    test::TempDir dir;
    // Background work and continuations share this one queue in the order they were posted, which
    // makes each run the same.
    std::deque<std::function<void()>> queue;
    // List requests waiting for an answer, oldest first, each with the callback that ends it.
    std::deque<std::pair<ImageProvider, std::function<void(std::vector<ImageModelOption>, std::optional<std::string>)>>> listings;
    std::unique_ptr<ImageModelChoice> choice;

    explicit Choice(const std::string& imageJSON, const std::vector<std::pair<ImageProvider, std::string>>& keys = {}) {
        // An empty text writes no image.json at all, which differs from writing an empty file.
        if (!imageJSON.empty()) {
            test::writeFile(dir / "config" / "image.json", imageJSON);
        }
        auto store = std::make_shared<agent::FileKeyStore>(dir / "keys.json");
        for (const auto& [provider, key] : keys) {
            store->save(key, provider);
        }
        ImageModelChoice::Dependencies deps;
        deps.keys = store;
        // The lambdas hold `this`, so a Choice has to stay where it was built.
        deps.background = [this](std::function<void()> work) { queue.push_back(std::move(work)); };
        deps.main = [this](std::function<void()> work) { queue.push_back(std::move(work)); };
        deps.environment = [this](std::function<void(Environment)> reply) {
            // Points the configuration at the temporary folder, which keeps the user's own
            // image.json out of the test.
            reply(Environment{{"KORVANTA_CONFIG_DIR", (dir / "config").string()}});
        };
        // Reports no problem for any key, and does so at once.
        deps.verify = [](ImageProvider, std::string, ImageModelChoice::Done done) { done(std::nullopt); };
        deps.lister = [this](ImageProvider provider, auto done) { listings.emplace_back(provider, std::move(done)); };
        deps.builtInOpenAI = {option("gpt-image-1", "GPT Image 1", true), option("gpt-image-2", "GPT Image 2")};
        // OpenAI has a default model and the other providers have none, which is why an OpenRouter
        // row asks for a pick.
        deps.defaultModel = [](ImageProvider provider) {
            return provider == ImageProvider::openai ? std::optional<std::string>("gpt-image-1") : std::nullopt;
        };
        deps.changed = [](ImageModelChoice::Field) {};
        deps.stamp = [] { return std::string("20261215T120000Z"); };
        choice = std::make_unique<ImageModelChoice>(std::move(deps));
    }
    void settle() {
        // Runs until nothing is left, including work that other work posts. Each function is moved
        // out and popped before it is called, since the call may push to the queue.
        while (!queue.empty()) {
            auto work = std::move(queue.front());
            queue.pop_front();
            work();
        }
    }
    void load() {
        choice->reload();
        settle();
    }
    void answer(std::vector<ImageModelOption> options, std::optional<std::string> error = std::nullopt) {
        // A failure here ends this helper but not the calling test.
        ASSERT_FALSE(listings.empty());
        auto [provider, done] = std::move(listings.front());
        // Popped before the callback runs, so a listing started from inside it is queued as a new
        // request.
        listings.pop_front();
        done(std::move(options), std::move(error));
        settle();
    }
};

// The parts of a chip that the provider checks compare as a whole; help texts are checked on their
// own.
struct ChipView {
    std::string title;
    std::string symbol;
    bool on;
    bool enabled;
    bool leaves;
    bool operator==(const ChipView&) const = default;
};

std::vector<ChipView> view(const std::vector<OptionChip>& chips) {
    std::vector<ChipView> out;
    for (const auto& chip : chips) {
        out.push_back({chip.title, chip.symbol, chip.on, chip.enabled, chip.leaves});
    }
    return out;
}

} // namespace

TEST(ImageModelSection, ProviderChipsByKeyAndLoading) {
    // Before the choice has loaded no key is known: both providers lead to the settings.
    Choice before(R"({"provider":"openai"})", {{ImageProvider::openai, "sk-1"}});
    // Codex is on although image.json names OpenAI, because nothing has been read yet; its chip
    // stays disabled until then.
    EXPECT_EQ(view(ImageModelSection::chips(*before.choice)),
              (std::vector<ChipView>{{"Codex", "", true, false, false},
                                     {"OpenAI", "plus", false, true, true},
                                     {"OpenRouter", "plus", false, true, true}}));
    // After loading, the provider from image.json is on and its key takes the plus away.
    // OpenRouter has no key and still leaves for the settings.
    before.load();
    const auto chips = ImageModelSection::chips(*before.choice);
    EXPECT_EQ(view(chips), (std::vector<ChipView>{{"Codex", "", false, true, false},
                                                   {"OpenAI", "", true, true, false},
                                                   {"OpenRouter", "plus", false, true, true}}));
    EXPECT_EQ(chips[0].help, "On your ChatGPT plan, no bill per image");
    EXPECT_EQ(chips[1].help, "Your API key, billed per image");
    EXPECT_EQ(chips[2].help, "Add a OpenRouter API key in Settings");

    // A custom endpoint: no chip on, and its line under the chips.
    Choice custom(R"({"provider":"custom","baseURL":"http://127.0.0.1:9/v1","models":{"custom":"m"}})");
    custom.load();
    for (const auto& chip : ImageModelSection::chips(*custom.choice)) {
        EXPECT_FALSE(chip.on) << chip.title;
    }
    const auto row = ImageModelSection::row(*custom.choice);
    // The form "none" hides only the model control; the row can still carry a detail line.
    EXPECT_EQ(row.form, "none");
    EXPECT_EQ(row.details, std::vector<std::string>{"A custom endpoint, set in image.json"});
}

TEST(ImageModelSection, TheModelRowThroughItsStates) {
    Choice c(R"({"provider":"openrouter"})", {{ImageProvider::openrouter, "or-1"}});
    c.load();
    EXPECT_EQ(ImageModelSection::listWanted(*c.choice), ImageProvider::openrouter);
    auto row = ImageModelSection::row(*c.choice);
    // The row already says loading before any request is made: a list that is wanted but not yet
    // asked for counts as loading.
    EXPECT_EQ(row.form, "loading");
    EXPECT_EQ(row.details, std::vector<std::string>{"Pick a model, or renders fail."});

    c.choice->loadModels(ImageProvider::openrouter, false);
    c.settle();
    // The request is still unanswered here; having been sent is enough to stop a second one.
    EXPECT_EQ(ImageModelSection::listWanted(*c.choice), std::nullopt) << "asked once";
    c.answer({}, "OpenRouter answered 502");
    row = ImageModelSection::row(*c.choice);
    EXPECT_EQ(row.form, "failed");
    EXPECT_EQ(row.details, std::vector<std::string>{"OpenRouter answered 502"});
    EXPECT_EQ(ImageModelSection::listWanted(*c.choice), std::nullopt) << "a failed list is not asked for again";

    // Passing `true` asks again in spite of the failure recorded above, as Retry needs.
    c.choice->loadModels(ImageProvider::openrouter, true);
    c.settle();
    // An answer without models and without an error is "empty", which is kept apart from "failed".
    c.answer({});
    EXPECT_EQ(ImageModelSection::row(*c.choice).form, "empty");

    c.choice->loadModels(ImageProvider::openrouter, true);
    c.settle();
    c.answer({option("g/gem", "Google: Gemini Image", false), option("plain", "Plain Model", true)});
    row = ImageModelSection::row(*c.choice);
    EXPECT_EQ(row.form, "menu");
    EXPECT_EQ(row.title, "Choose a model");
    EXPECT_EQ(row.accessibleName, "OpenRouter model");
    EXPECT_EQ(row.accessibleValue, "None chosen");
    EXPECT_EQ(row.details, std::vector<std::string>{"Pick a model, or renders fail."});

    c.choice->pickModel("g/gem", ImageProvider::openrouter);
    c.settle();
    row = ImageModelSection::row(*c.choice);
    // "Google: Gemini Image" is split at the colon into the maker and the title, while the
    // accessible value keeps the full name. Transparency is false for this model, which gives
    // "Background cut out" in the help and "no transparency" in the accessible value.
    EXPECT_EQ(row.title, "Gemini Image");
    EXPECT_EQ(row.maker, "Google");
    EXPECT_EQ(row.help, "Price not listed · Background cut out");
    EXPECT_EQ(row.accessibleValue, "Google: Gemini Image, price not listed · no transparency");
    EXPECT_TRUE(row.details.empty());

    // A chosen model the list no longer holds shows as its id.
    c.choice->pickModel("gone/model", ImageProvider::openrouter);
    c.settle();
    // Without an entry in the list there is no name to split, so the maker is empty and the
    // accessible value is the bare id.
    row = ImageModelSection::row(*c.choice);
    EXPECT_EQ(row.title, "gone/model");
    EXPECT_EQ(row.maker, "");
    EXPECT_EQ(row.accessibleValue, "gone/model");
}

TEST(ImageModelSection, OpenAIAlwaysShowsAListAndCodexNoRow) {
    Choice c(R"({"provider":"openai"})", {{ImageProvider::openai, "sk-1"}});
    c.load();
    // No list was asked for: the built-in models fill the menu. image.json names no model, so the
    // title is the default one, and no warning is needed.
    auto row = ImageModelSection::row(*c.choice);
    EXPECT_EQ(row.form, "menu");
    EXPECT_EQ(row.title, "GPT Image 1");
    EXPECT_TRUE(row.details.empty());
    Choice codex(R"({"provider":"codex"})");
    codex.load();
    row = ImageModelSection::row(*codex.choice);
    EXPECT_EQ(row.form, "none");
    EXPECT_TRUE(row.details.empty());
}

// A choice that could not be written to image.json says so under the row.
TEST(ImageModelSection, AFailedSaveShowsItsProblem) {
    Choice c(R"({"provider":"openai"})", {{ImageProvider::openai, "sk-1"}, {ImageProvider::openrouter, "or-1"}});
    c.load();
    // A folder takes the place of image.json, so writing the file fails. This is done after
    // `load`, so the choice itself was read from a good file.
    fs::remove(c.dir / "config" / "image.json");
    fs::create_directories(c.dir / "config" / "image.json");
    c.choice->pickModel("gpt-image-2", ImageProvider::openai);
    c.settle();
    const auto row = ImageModelSection::row(*c.choice);
    ASSERT_FALSE(row.details.empty());
    // Only the start is compared, since the rest is the reason for the failure. The problem comes
    // last, after any other detail.
    EXPECT_EQ(row.details.back().rfind("Couldn't save the image model: ", 0), 0u) << row.details.back();
}
