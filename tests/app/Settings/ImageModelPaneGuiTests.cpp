// The settings window's Image Model page over the application's real model: the image-model
// choice with image.json and a key file in a temporary folder, and a loopback server for the
// providers' key checks and listings.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "ImageModelHarness.hpp"
#include "agent/Keys/FileKeyStore.hpp"
#include "app/Look/MenuContent.hpp"
#include "app/Look/Theme.hpp"
#include "app/Settings/ImageModelChoiceModel.hpp"
#include "core/Generator/ImageSettings.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/LeakCheckPause.hpp"

namespace korvanta::app {
namespace {

using test::findItem;
using test::typeText;
using test::waitUntil;

class ImageModelPage : public ::testing::Test {
protected:
    QQuickWindow* open(const std::string& imageJSON = {},
                       const std::vector<std::pair<ImageProvider, std::string>>& keys = {}) {
        harness = std::make_unique<test::ImageModelHarness>(dir.path(), imageJSON, keys);
        window = harness->openSettings();
        EXPECT_NE(window, nullptr);
        if (window == nullptr) {
            return nullptr;
        }
        window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, korvanta::test::windowWait));
        EXPECT_TRUE(waitUntil([&] { return item("providerButton") && item("providerButton")->isEnabled(); }));
        return window;
    }

    void TearDown() override {
        window = nullptr;
        harness.reset();
    }

    QQuickItem* item(const char* name) { return findItem(window, name); }
    QQuickItem* inRow(const char* provider, const char* name) {
        return findItem(item((std::string("keyRow_") + provider).c_str()), QString::fromLatin1(name));
    }
    QObject* paneModel() {
        QQuickItem* page = findItem(window, "pageLoader")->property("item").value<QQuickItem*>();
        return page ? page->property("model").value<QObject*>() : nullptr;
    }
    QString provider() { return harness->model().images().provider(); }
    QVariantMap row(const char* provider) {
        QVariantMap facts;
        QMetaObject::invokeMethod(paneModel(), "keyRow", Q_RETURN_ARG(QVariantMap, facts),
                                  Q_ARG(QString, QString::fromLatin1(provider)));
        return facts;
    }
    static QString text(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }
    static bool shown(QQuickItem* item) { return item != nullptr && test::showing(item); }
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(shown(target));
        test::clickItem(window, target);
    }
    // Opens the pop-up of `button` and clicks its row `index`.
    void chooseFromMenu(const char* button, const char* menuName, int index) {
        click(item(button));
        QObject* menu = item(button)->findChild<QObject*>(menuName);
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        ASSERT_NE(row, nullptr);
        test::clickItem(window, row);
    }

    test::LeakCheckPause leaks;
    test::TempDir dir;
    std::unique_ptr<test::ImageModelHarness> harness;
    QQuickWindow* window = nullptr;
};

TEST_F(ImageModelPage, AKeyAddedFromTheProviderMenuChoosesOpenAIOnceItWorks) {
    ASSERT_NE(open(), nullptr);
    EXPECT_TRUE(shown(item("accountRow")));
    ASSERT_TRUE(waitUntil([&] { return harness->model().images().loaded(); }));

    // "OpenAI · Add a Key…" opens OpenAI's field, focused.
    chooseFromMenu("providerButton", "providerMenu", 1);
    QQuickItem* field = inRow("openai", "keyField");
    ASSERT_TRUE(waitUntil([&] { return shown(field) && field->hasActiveFocus(); }));
    EXPECT_EQ(paneModel()->property("waitingForKey").toString(), "openai");
    EXPECT_EQ(field->property("placeholderText").toString(), "Paste your OpenAI API key");

    // Only spaces keep Save disabled, and Return does nothing.
    typeText(window, "   ");
    EXPECT_FALSE(inRow("openai", "saveKey")->isEnabled());
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(shown(field));

    // A key that works: saved trimmed, and OpenAI drawn with no further click.
    typeText(window, "sk-good-0123456789abcdef  ");
    EXPECT_TRUE(inRow("openai", "saveKey")->isEnabled());
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_FALSE(shown(field)) << "the row closes at once";
    ASSERT_TRUE(waitUntil([&] { return provider() == "openai"; }));
    EXPECT_EQ(harness->store().key(ImageProvider::openai), "sk-good-0123456789abcdef");
    EXPECT_EQ(row("openai").value("status"), "works");
    EXPECT_TRUE(shown(inRow("openai", "inUse")));
    EXPECT_FALSE(shown(inRow("openrouter", "inUse")));
    EXPECT_EQ(ImageSettings::load({{"KORVANTA_CONFIG_DIR", harness->imageJSON().parent_path().string()}}).provider,
              ImageProvider::openai);
    EXPECT_TRUE(shown(item("modelRow")));
    EXPECT_EQ(item("modelButton")->property("label").toString(), "GPT Image 2.5 Flare");
    EXPECT_FALSE(shown(item("accountRow")));
}

TEST_F(ImageModelPage, KeyRowsSaveTrimCloseEachOtherAndRemove) {
    ASSERT_NE(open(), nullptr);
    // Opening one row closes and clears the other.
    click(inRow("openai", "addKey"));
    ASSERT_TRUE(waitUntil([&] { return inRow("openai", "keyField")->hasActiveFocus(); }));
    typeText(window, "half typed");
    click(inRow("openrouter", "addKey"));
    ASSERT_TRUE(waitUntil([&] { return inRow("openrouter", "keyField")->hasActiveFocus(); }));
    EXPECT_FALSE(shown(inRow("openai", "keyField")));
    EXPECT_EQ(paneModel()->property("waitingForKey").toString(), "") << "nothing waits for a key opened by its row";

    // Escape cancels; the typed text is gone when the row opens again.
    typeText(window, "abc");
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(shown(inRow("openrouter", "keyField")));
    click(inRow("openai", "addKey"));
    ASSERT_TRUE(waitUntil([&] { return inRow("openai", "keyField")->hasActiveFocus(); }));
    EXPECT_EQ(text(inRow("openai", "keyField")), "");
    click(inRow("openai", "cancelKey"));

    // A key that fails changes nothing but shows why.
    click(inRow("openrouter", "addKey"));
    ASSERT_TRUE(waitUntil([&] { return inRow("openrouter", "keyField")->hasActiveFocus(); }));
    typeText(window, "  sk-or-bad-0123456789abcdef");
    click(inRow("openrouter", "saveKey"));
    ASSERT_TRUE(waitUntil([&] { return row("openrouter").value("status") == "failed"; }));
    EXPECT_EQ(provider(), "codex");
    EXPECT_EQ(text(inRow("openrouter", "check")), "Didn't work");
    EXPECT_EQ(text(inRow("openrouter", "failureNote")),
              "OpenRouter rejected the key. The key is saved; replace it or try again later.");
    EXPECT_TRUE(shown(inRow("openrouter", "replaceKey")));
    EXPECT_EQ(harness->store().key(ImageProvider::openrouter), "sk-or-bad-0123456789abcdef");

    // Removal asks first, naming the provider that is not in use.
    click(inRow("openrouter", "removeKey"));
    QObject* dialog = item("keyRow_openrouter")->findChild<QObject*>("removalDialog");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(dialog->property("title").toString(), "Remove the OpenRouter key?");
    EXPECT_EQ(dialog->property("message").toString(), "OpenRouter can't render until you add a key again.");
    auto* confirm = findItem(dialog->property("contentItem").value<QQuickItem*>(), "confirmRemoval");
    ASSERT_NE(confirm, nullptr);
    test::clickItem(window, confirm);
    ASSERT_TRUE(waitUntil([&] { return row("openrouter").value("status") == "none"; }));
    EXPECT_EQ(harness->store().key(ImageProvider::openrouter), std::nullopt);
    EXPECT_TRUE(shown(inRow("openrouter", "noKey")));
}

TEST_F(ImageModelPage, ACustomEndpointIsSetInTheFile) {
    ASSERT_NE(open(R"({"provider": "custom", "baseURL": "https://images.example.com/v1"})"), nullptr);
    ASSERT_TRUE(waitUntil([&] { return provider() == "custom"; }));
    EXPECT_TRUE(shown(item("endpointRow")));
    EXPECT_FALSE(shown(item("accountRow")));
    EXPECT_FALSE(shown(item("modelRow")));
    auto* section = item("rendererSection");
    EXPECT_EQ(section->property("footer").toString(),
              "Images render on the custom endpoint set in image.json, which no row here edits. Pick a provider above "
              "to switch.");
    // What the file sets, and that no key reaches the endpoint yet, with where one may be kept.
    EXPECT_EQ(text(item("endpointValue")), "https://images.example.com/v1");
    EXPECT_EQ(text(item("customKeyValue")), "Not found");
    const QString where = text(findItem(item("customKeyRow"), "detail"));
    EXPECT_TRUE(where.startsWith("Set KORVANTA_CUSTOM_API_KEY in your login environment, or keep the key in Korvanta's "
                                 "key file") &&
                where.endsWith("(its \"custom\" entry)."))
        << where.toStdString();
    // The file it is set in, which the tool reads too.
    EXPECT_TRUE(shown(item("settingsFileRow")));
    EXPECT_TRUE(item("settingsFile")->property("text").toString().endsWith("/image.json"))
        << item("settingsFile")->property("text").toString().toStdString();
    EXPECT_EQ(section->property("footerColor").value<QColor>(), Theme::amber());
    EXPECT_EQ(item("providerButton")->property("label").toString(), "Custom endpoint");
    EXPECT_EQ(text(item("customModelValue")), "Not set");
    test::writeFile(harness->imageJSON(), R"({"provider": "custom", "baseURL": "https://draw.example.net/api",
                                              "models": {"custom": "sketch-2"}})");
    ASSERT_TRUE(waitUntil([&] { return text(item("customModelValue")) == "sketch-2"; }));

    // Another view asks for a key while the page is shown: its field opens and waits.
    harness->model().setProperty("pendingKey", QStringLiteral("openrouter"));
    ASSERT_TRUE(waitUntil([&] { return shown(inRow("openrouter", "keyField")); }));
    EXPECT_EQ(harness->model().property("pendingKey").toString(), "");
    EXPECT_EQ(paneModel()->property("waitingForKey").toString(), "openrouter");
}

// The custom endpoint's key is found where korvanta would find it, and only its mask shows.
TEST_F(ImageModelPage, TheCustomEndpointsKeyIsFoundAndWhere) {
    const std::string key = "sk-custom-0123456789abcdefXYZW";
    struct Case {
        const char* name;
        std::vector<std::pair<ImageProvider, std::string>> stored;
        std::vector<std::pair<std::string, std::string>> login;
        QString detailStart;
    };
    for (const auto& c : std::vector<Case>{
             {"in the key file", {{ImageProvider::custom, key}}, {}, "In Korvanta's key file"},
             {"in the login environment", {}, {{"KORVANTA_CUSTOM_API_KEY", key}},
              "KORVANTA_CUSTOM_API_KEY in your login environment"},
             // The application's key is what korvanta asks for first.
             {"in both", {{ImageProvider::custom, key}}, {{"KORVANTA_CUSTOM_API_KEY", "sk-other-0123456789abcdef"}},
              "In Korvanta's key file"},
         }) {
        SCOPED_TRACE(c.name);
        window = nullptr;
        harness.reset();
        std::string folder = c.name;
        std::replace(folder.begin(), folder.end(), ' ', '-');
        harness = std::make_unique<test::ImageModelHarness>(
            dir / folder, R"({"provider": "custom", "baseURL": "https://images.example.com/v1"})", c.stored, c.login);
        window = harness->openSettings();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, korvanta::test::windowWait));
        ASSERT_TRUE(waitUntil([&] { return text(item("customKeyValue")).startsWith("Found"); }))
            << text(item("customKeyValue")).toStdString();
        EXPECT_EQ(text(item("customKeyValue")), "Found \u00B7 sk-\u2026XYZW");
        EXPECT_TRUE(text(findItem(item("customKeyRow"), "detail")).startsWith(c.detailStart))
            << text(findItem(item("customKeyRow"), "detail")).toStdString();
        EXPECT_EQ(item("customKeyValue")->property("color").value<QColor>(), Theme::greenText());
        // Nowhere on the page is the key itself.
        for (QQuickItem* shownText : test::findItems(window->contentItem(), "detail")) {
            EXPECT_FALSE(text(shownText).contains(QString::fromStdString(key)));
        }
        EXPECT_FALSE(text(item("customKeyValue")).contains(QString::fromStdString(key)));
    }
}

// A hand edit of image.json while the page is shown shows at once, without leaving the page.
TEST_F(ImageModelPage, AHandEditOfTheFileShowsWhileThePageIsShown) {
    ASSERT_NE(open(R"({"provider": "codex"})"), nullptr);
    ASSERT_EQ(provider(), "codex");
    test::writeFile(harness->imageJSON(),
                    R"({"provider": "custom", "baseURL": "https://draw.example.net/api", "dialect": "openrouter"})");
    ASSERT_TRUE(waitUntil([&] { return shown(item("endpointRow")); }));
    EXPECT_EQ(text(item("endpointValue")), "https://draw.example.net/api");
    EXPECT_TRUE(text(findItem(item("endpointRow"), "detail")).endsWith("image.json \u00B7 openrouter requests"))
        << text(findItem(item("endpointRow"), "detail")).toStdString();
    EXPECT_EQ(item("providerButton")->property("label").toString(), "Custom endpoint");

    // An editor that saves by rename, dropping the address: the row says it is not set.
    const auto staged = harness->imageJSON().parent_path() / ".image.json.swp";
    test::writeFile(staged, R"({"provider": "custom"})");
    std::filesystem::rename(staged, harness->imageJSON());
    ASSERT_TRUE(waitUntil([&] { return text(item("endpointValue")) == "Not set"; }));
    EXPECT_EQ(item("endpointValue")->property("color").value<QColor>(), Theme::failText());

    // Back to Codex by hand: the page follows again.
    test::writeFile(harness->imageJSON(), R"({"provider": "codex"})");
    ASSERT_TRUE(waitUntil([&] { return provider() == "codex" && !shown(item("endpointRow")); }));
}

// A hand edit of the key file (another writer of it) while the page is shown shows at once too:
// a key added there gets its row's mask, and one taken out leaves the row.
TEST_F(ImageModelPage, AHandEditOfTheKeyFileShowsWhileThePageIsShown) {
    ASSERT_NE(open(), nullptr);
    ASSERT_EQ(row("openai").value("status").toString(), "none");
    agent::FileKeyStore byHand(harness->keyFile());
    byHand.save("sk-proj-byhand-0123456789abcdef", ImageProvider::openai);
    ASSERT_TRUE(waitUntil([&] { return row("openai").contains("mask"); })) << "the page did not hear of the key";
    EXPECT_EQ(row("openai").value("maskLabel").toString(), "Key ending cdef");
    byHand.deleteKey(ImageProvider::openai);
    ASSERT_TRUE(waitUntil([&] { return !row("openai").contains("mask"); }));
}

TEST_F(ImageModelPage, AFailedListOffersRetryAndTheGroupedMenuPicks) {
    ASSERT_NE(open(R"({"provider": "openrouter", "models": {"openrouter": "m5"}})",
                   {{ImageProvider::openrouter, "sk-or-good-0123456789abcdef"}}),
              nullptr);
    // The first listing may already have gone through: fail the next one and ask again.
    harness->failListing = true;
    QMetaObject::invokeMethod(paneModel(), "retryModels");
    ASSERT_TRUE(waitUntil([&] { return shown(item("retryButton")); }));
    EXPECT_EQ(findItem(item("modelRow"), "detail")->property("text").toString(),
              "Couldn't load the models: OpenRouter answered 502");
    EXPECT_FALSE(shown(item("modelButton")));

    harness->failListing = false;
    click(item("retryButton"));
    ASSERT_TRUE(waitUntil([&] { return shown(item("modelButton")); }));
    EXPECT_EQ(item("modelButton")->property("label").toString(), "Image 2 Pro");
    EXPECT_EQ(findItem(item("modelRow"), "detail")->property("text").toString(), "By Black Forest Labs");
    EXPECT_TRUE(shown(item("priceRow")));
    EXPECT_EQ(paneModel()->property("priceValue").toString(), "$0.04 to $0.08 an image");

    // 16 models of four makers: one submenu per maker; choosing in one picks the model.
    click(item("modelButton"));
    auto* content = qobject_cast<MenuContent*>(item("modelButton")->property("content").value<QObject*>());
    ASSERT_NE(content, nullptr);
    ASSERT_EQ(content->count(), 4);
    EXPECT_EQ(content->entries()[0].title, "Black Forest Labs");
    EXPECT_TRUE(content->entries()[0].checked);
    EXPECT_EQ(content->entries()[0].subtitle, "Image 2 Pro");
    EXPECT_EQ(content->entries()[3].title, "OpenAI");
    content->entries()[3].submenu->trigger(3);
    ASSERT_TRUE(waitUntil([&] { return harness->model().images().model("openrouter") == "m11"; }));
    EXPECT_EQ(item("modelButton")->property("label").toString(), "Image 4");
}

TEST_F(ImageModelPage, AnImageSettingsProblemCanBeSelectedAndCopied) {
    ASSERT_NE(open("{ this is not json"), nullptr);
    QQuickItem* problem = item("problem");
    ASSERT_TRUE(waitUntil([&] { return shown(problem) && !text(problem).isEmpty(); }));
    const QString said = text(problem);
    // A click puts the keys in it; select all and copy as in any text.
    click(problem);
    ASSERT_TRUE(waitUntil([&] { return problem->hasActiveFocus(); }));
    QGuiApplication::clipboard()->clear();
    QTest::keySequence(window, QKeySequence::SelectAll);
    EXPECT_EQ(problem->property("selectedText").toString(), said);
    QTest::keySequence(window, QKeySequence::Copy);
    EXPECT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text() == said; }));
    // Selecting and copying changes nothing.
    EXPECT_EQ(text(problem), said);
    EXPECT_EQ(problem->property("readOnly").toBool(), true);
}

} // namespace
} // namespace korvanta::app
