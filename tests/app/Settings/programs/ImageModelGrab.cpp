// Draws the settings window's Image Model page on a real X server over the application's real
// model (ImageModelHarness: a scripted Codex signed in with ChatGPT, a loopback OpenAI and
// OpenRouter) and grabs it to PNGs in the folder named on the command line: Codex chosen; the key
// rows with a rejected key and an open field; OpenRouter chosen with its rows and footnote; its
// model menu grouped by maker with the current maker's submenu open; the question before its key
// is removed; a custom endpoint set in image.json (custom.png), then edited by hand with its key
// kept in the key file (custom-edited.png). Fails when a step does not
// show what it should or a grab is blank.
#include <cstdio>
#include <filesystem>
#include <string>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "../ImageModelHarness.hpp"
#include "app/Settings/ImageModelChoiceModel.hpp"
#include "tests/app/Support/DrawnImage.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)

namespace {

using korvanta::ImageProvider;
using korvanta::test::findItem;
using korvanta::test::showing;
using korvanta::test::typeText;
using korvanta::test::waitUntil;

QString folder;

int fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return 1;
}

// Lets the animations run out, then keeps the window's picture as <folder>/<name>.png.
bool grab(QQuickWindow* window, const char* name) {
    korvanta::test::pump(700);
    const QImage image = window->grabWindow();
    const QString path = folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
    if (image.isNull() || !korvanta::test::looksDrawn(image) || !image.save(path)) {
        std::fprintf(stderr, "could not grab %s\n", qPrintable(path));
        return false;
    }
    std::printf("grabbed %s\n", qPrintable(path));
    return true;
}

QQuickItem* inRow(QQuickWindow* window, const char* provider, const char* name) {
    return findItem(findItem(window, (std::string("keyRow_") + provider).c_str()), QString::fromLatin1(name));
}

bool click(QQuickWindow* window, QQuickItem* item) {
    if (item == nullptr || !showing(item)) {
        return false;
    }
    korvanta::test::clickItem(window, item);
    return true;
}

QQuickWindow* open(korvanta::test::ImageModelHarness& harness) {
    QQuickWindow* window = harness.openSettings();
    if (window == nullptr) {
        return nullptr;
    }
    window->requestActivate();
    (void)QTest::qWaitForWindowActive(window, korvanta::test::windowWait);
    waitUntil([&] { return harness.model().images().loaded(); });
    return window;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: image_model_grab OUTPUT-FOLDER\n");
        return 2;
    }
    folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    korvanta::app::Look::prepare();

    {
        // Codex chosen, its account read by the requirements check.
        korvanta::test::TempDir dir;
        korvanta::test::ImageModelHarness harness(dir.path());
        QQuickWindow* window = open(harness);
        if (window == nullptr) {
            return fail("the settings window did not open");
        }
        if (!waitUntil([&] { return findItem(window, "accountRow") && showing(findItem(window, "accountRow")) &&
                                    harness.model().images().loaded(); },
                       60000)) {
            return fail("the Codex rows did not show");
        }
        QObject* page = findItem(window, "pageLoader")->property("item").value<QObject*>();
        QObject* pane = page->property("model").value<QObject*>();
        if (!waitUntil([&] { return pane->property("codexState").toString() == "ready"; }, 60000)) {
            return fail("Codex was not read as signed in");
        }
        if (!grab(window, "codex")) {
            return 1;
        }

        // A key OpenRouter rejects, then OpenAI's field open with a key typed.
        if (!click(window, inRow(window, "openrouter", "addKey"))) {
            return fail("no Add Key for OpenRouter");
        }
        waitUntil([&] { return inRow(window, "openrouter", "keyField")->hasActiveFocus(); });
        typeText(window, "sk-or-bad-0123456789abcdef");
        QTest::keyClick(window, Qt::Key_Return);
        if (!waitUntil([&] { return showing(inRow(window, "openrouter", "failureNote")); })) {
            return fail("the rejected key shows no note");
        }
        if (!click(window, inRow(window, "openai", "addKey"))) {
            return fail("no Add Key for OpenAI");
        }
        waitUntil([&] { return inRow(window, "openai", "keyField")->hasActiveFocus(); });
        typeText(window, "sk-proj-0123456789");
        if (!grab(window, "key-rows")) {
            return 1;
        }
    }

    {
        // OpenRouter chosen with a key that works; the model menu grouped by maker.
        korvanta::test::TempDir dir;
        korvanta::test::ImageModelHarness harness(dir.path(), R"({"provider": "openrouter", "models": {"openrouter": "m5"}})",
                                                  {{ImageProvider::openrouter, "sk-or-v1-good-0123456789abcdef"}});
        QQuickWindow* window = open(harness);
        if (window == nullptr) {
            return fail("the settings window did not open");
        }
        QQuickItem* button = nullptr;
        if (!waitUntil([&] {
                button = findItem(window, "modelButton");
                return button != nullptr && showing(button);
            })) {
            return fail("the model button did not show");
        }
        if (!grab(window, "openrouter")) {
            return 1;
        }
        click(window, button);
        QObject* menu = button->findChild<QObject*>("modelMenu");
        if (menu == nullptr || !waitUntil([&] { return menu->property("opened").toBool(); })) {
            return fail("the model menu did not open");
        }
        QQuickItem* first = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
        if (first == nullptr) {
            return fail("the model menu is empty");
        }
        // Hovering the checked maker opens its submenu.
        QTest::mouseMove(window, korvanta::test::centreOf(first));
        QObject* sub = first->property("subMenu").value<QObject*>();
        if (sub == nullptr || !waitUntil([&] { return sub->property("opened").toBool(); }, 5000)) {
            QTest::keyClick(window, Qt::Key_Right);
            if (sub == nullptr || !waitUntil([&] { return sub->property("opened").toBool(); }, 5000)) {
                return fail("the maker's submenu did not open");
            }
        }
        if (!grab(window, "model-menu")) {
            return 1;
        }
        // The question before OpenRouter's key is removed, over the page.
        QTest::keyClick(window, Qt::Key_Escape);
        QTest::keyClick(window, Qt::Key_Escape);
        waitUntil([&] { return !menu->property("opened").toBool(); }, 5000);
        if (!click(window, inRow(window, "openrouter", "removeKey"))) {
            return fail("no Remove for OpenRouter's key");
        }
        QObject* removal = inRow(window, "openrouter", "removeKey")->parentItem();
        while (removal != nullptr && removal->findChild<QObject*>("removalDialog") == nullptr) {
            removal = removal->parent();
        }
        removal = removal != nullptr ? removal->findChild<QObject*>("removalDialog") : nullptr;
        if (removal == nullptr || !waitUntil([&] { return removal->property("opened").toBool(); })) {
            return fail("the removal question did not show");
        }
        if (!grab(window, "removal-dialog")) {
            return 1;
        }
    }

    {
        // A custom endpoint set in image.json: where it is set and where its key is kept.
        korvanta::test::TempDir dir;
        korvanta::test::ImageModelHarness harness(
            dir.path(), R"({"provider": "custom", "baseURL": "https://images.example.com/v1", "models": {"custom": "m1"}})");
        QQuickWindow* window = open(harness);
        if (window == nullptr) {
            return fail("the settings window did not open");
        }
        if (!waitUntil([&] {
                return showing(findItem(window, "endpointRow")) && showing(findItem(window, "settingsFileRow"));
            })) {
            return fail("the custom endpoint's rows did not show");
        }
        if (!grab(window, "custom")) {
            return 1;
        }
        // The file edited by hand while the page is shown, and the endpoint's key kept in the key
        // file: the rows follow without leaving the page; the key shows only as its mask.
        harness.store().save("sk-custom-0123456789abcdefWXYZ", korvanta::ImageProvider::custom);
        korvanta::test::writeFile(harness.imageJSON(), R"({"provider": "custom", "baseURL": "https://draw.example.net/api", )"
                                                       R"("dialect": "openrouter", "models": {"custom": "m2"}})");
        if (!waitUntil([&] {
                QQuickItem* value = findItem(window, "endpointValue");
                QQuickItem* key = findItem(window, "customKeyValue");
                return value != nullptr && key != nullptr &&
                       value->property("text").toString() == QStringLiteral("https://draw.example.net/api") &&
                       key->property("text").toString().startsWith(QStringLiteral("Found"));
            })) {
            return fail("the custom endpoint's rows did not follow the edited file");
        }
        if (!grab(window, "custom-edited")) {
            return 1;
        }
    }
    return 0;
}
