// Draws the composer's options popover and the background task line in a stand-in for the chat
// pane's foot, on a real X server, over the application's real model (its skill choice and its
// image-model choice with a loopback OpenAI and OpenRouter) and a chat of the scripted sample
// conversation, and keeps PNGs in the folder named on the command line: the popover of a chat
// that keeps its agent with the user's skills; OpenRouter's model row with its maker and the
// model menu open over the popover; OpenRouter's failed list with Retry; the task card opened by
// resting the pointer on the line. Fails when a step does not show what it should.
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

#include "../OptionsFixture.hpp"
#include "tests/app/Support/DrawnImage.hpp"
#include "tests/app/Support/EventLoop.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)

namespace {

namespace fs = std::filesystem;
using korvanta::ImageProvider;
using korvanta::test::findItem;
using korvanta::test::showing;
using korvanta::test::waitUntil;

QString folder;
const QString harnessQML = QStringLiteral(KORVANTA_SOURCE_ROOT "/tests/app/Options/programs/OptionsHarness.qml");

int fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return 1;
}

// Lets the animations run out, then keeps the window's picture as <folder>/<name>.png.
bool grab(QQuickWindow* window, const char* name) {
    korvanta::test::pump(600);
    const QImage image = window->grabWindow();
    const QString path = folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
    if (image.isNull() || !korvanta::test::looksDrawn(image) || !image.save(path)) {
        std::fprintf(stderr, "could not grab %s\n", qPrintable(path));
        return false;
    }
    std::printf("grabbed %s\n", qPrintable(path));
    return true;
}

QString textOf(QQuickWindow* window, const char* name) {
    QQuickItem* item = findItem(window, name);
    return item != nullptr && showing(item) ? item->property("text").toString() : QString();
}

QQuickWindow* open(korvanta::test::OptionsFixture& fixture) {
    QQuickWindow* window = fixture.open(harnessQML);
    if (window != nullptr) {
        window->requestActivate();
        (void)QTest::qWaitForWindowActive(window, korvanta::test::windowWait);
    }
    return window;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: options_grab OUTPUT-FOLDER\n");
        return 2;
    }
    folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    korvanta::app::Look::prepare();

    {
        // A chat that keeps its agent, Codex drawing, the user's two skills listed.
        korvanta::test::TempDir dir;
        korvanta::test::OptionsFixture fixture(dir.path(), R"({"provider":"codex"})", {{ImageProvider::openai, "sk-good-1"}});
        const fs::path skills = fixture.skills().folder();
        fs::create_directories(skills);
        korvanta::test::writeFile(skills / "Neon.md", "# Neon\n");
        korvanta::test::writeFile(skills / "bold.MD", "# Bold\n");
        fixture.skills().pick(korvanta::DesignSkill::style(korvanta::DesignStyle::Case::monoMark));
        QQuickWindow* window = open(fixture);
        if (window == nullptr) {
            return fail("the window did not open");
        }
        fixture.openPopover();
        if (!waitUntil([&] { return findItem(window, ("chip:" + (skills / "Neon.md").string()).c_str()) != nullptr; })) {
            return fail("the user's skills were not listed");
        }
        if (!grab(window, "popover-codex")) {
            return 1;
        }
        // A style chip's help: its full name over the line that describes it.
        QQuickItem* mono = findItem(window, "chip:style:mono-mark");
        if (mono == nullptr) {
            return fail("the Mono mark chip is missing");
        }
        QTest::mouseMove(window, korvanta::test::centreOf(mono));
        korvanta::test::pump(1200);
        if (!grab(window, "popover-help")) {
            return 1;
        }
    }
    {
        // OpenRouter with a model of a maker chosen, then its menu open over the popover.
        korvanta::test::TempDir dir;
        korvanta::test::OptionsFixture fixture(dir.path(), R"({"provider":"openrouter","models":{"openrouter":"m5"}})",
                                               {{ImageProvider::openrouter, "or-good-1"}});
        QQuickWindow* window = open(fixture);
        if (window == nullptr) {
            return fail("the window did not open");
        }
        fixture.openPopover();
        if (!waitUntil([&] { return textOf(window, "modelTitle") == "Image 2 Pro"; })) {
            return fail("the chosen model did not show");
        }
        if (textOf(window, "modelMaker") != "Black Forest Labs") {
            return fail("the maker did not show beside the model");
        }
        if (!grab(window, "popover-openrouter")) {
            return 1;
        }
        korvanta::test::clickItem(window, findItem(window, "modelButton"));
        QObject* menu = findItem(window, "modelButton") != nullptr
                            ? window->findChild<QObject*>("popoverModelMenu") : nullptr;
        if (menu == nullptr || !waitUntil([&] { return menu->property("opened").toBool(); })) {
            return fail("the model menu did not open");
        }
        if (!fixture.popoverOpen()) {
            return fail("the model menu closed the popover");
        }
        if (!grab(window, "popover-model-menu")) {
            return 1;
        }
    }
    {
        // OpenRouter's list failed: Retry and the failure under the row.
        korvanta::test::TempDir dir;
        korvanta::test::OptionsFixture fixture(dir.path(), R"({"provider":"openrouter"})",
                                               {{ImageProvider::openrouter, "or-good-1"}});
        fixture.images().failListing = true;
        QQuickWindow* window = open(fixture);
        if (window == nullptr) {
            return fail("the window did not open");
        }
        fixture.openPopover();
        if (!waitUntil([&] { return showing(findItem(window, "retryButton")); })) {
            return fail("Retry did not show");
        }
        if (!grab(window, "popover-failed")) {
            return 1;
        }
    }
    {
        // The task line with a failed and a stopped task; the card after the pointer rests on it.
        korvanta::test::TempDir dir;
        korvanta::test::OptionsFixture fixture(dir.path(), R"({"provider":"codex"})", {});
        using korvanta::agent::BackgroundTask;
        auto& chat = fixture.session();
        chat.updateTasks({{"t1", BackgroundTask::Kind::agent, "Olive counter"},
                          {"t2", BackgroundTask::Kind::agent, "Printer keys in olive"},
                          {"t3", BackgroundTask::Kind::shell, ""},
                          {"t4", BackgroundTask::Kind::shell, "npm run lint -- --max-warnings 0 src/icons/generated"}});
        chat.taskEnded("t2", korvanta::agent::TaskOutcome::failed, std::nullopt);
        chat.taskEnded("t3", korvanta::agent::TaskOutcome::stopped, std::nullopt);
        QQuickWindow* window = open(fixture);
        if (window == nullptr) {
            return fail("the window did not open");
        }
        QQuickItem* line = findItem(window, "lineHoverArea");
        if (line == nullptr || !showing(line)) {
            return fail("the task line did not show");
        }
        if (!grab(window, "task-line")) {
            return 1;
        }
        QTest::mouseMove(window, korvanta::test::centreOf(line));
        QQuickItem* card = findItem(window, "taskCard");
        if (card == nullptr || !waitUntil([&] { return showing(card); })) {
            return fail("the task card did not open");
        }
        if (!grab(window, "task-card")) {
            return 1;
        }
        QTest::mouseMove(window, QPoint(20, 20));
        if (!waitUntil([&] { return !showing(card); })) {
            return fail("the task card did not close when the pointer left");
        }
    }
    return 0;
}
