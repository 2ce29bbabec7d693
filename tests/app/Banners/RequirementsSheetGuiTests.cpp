// The requirements sheet in the real main window over the real requirements and tools models
// (offscreen), and the command field on its own.
#include <filesystem>
#include <memory>

#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "RealModels.hpp"
#include "app/Hosts/CLILocator.hpp"
#include "app/Look/Look.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Requirements/LocalBinAgents.hpp"
#include "tests/app/Support/WindowHarness.hpp"

namespace korvanta::app {
namespace {

using test::findItem;
using test::findItems;
using test::showing;

QVariant attached(QQuickItem* item, const char* name) {
    return QQmlProperty(item, QString::fromLatin1(name), qmlContext(item)).read();
}
QString text(QQuickItem* item) { return item != nullptr ? item->property("text").toString() : QString(); }

class SheetInTheWindow : public ::testing::Test {
protected:
    void SetUp() override {
        requirements = qobject_cast<RequirementsModel*>(harness.model().requirements().object());
        ASSERT_NE(requirements, nullptr);
        window = harness.openWindow();
        ASSERT_NE(window, nullptr);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, korvanta::test::windowWait));
        // Something required is missing: the sheet comes up at launch.
        ASSERT_TRUE(test::waitUntil([&] { return up() && !requirements->checking() && requirements->report().settled(); }));
    }
    QQuickItem* sheetItem(const char* name) {
        return findItem(window->contentItem(), QString::fromLatin1(name));
    }
    bool up() {
        QQuickItem* root = findItem(window, "rootView");
        return root != nullptr && root->property("presentedSheet").value<QQuickItem*>() != nullptr;
    }
    // The row of a requirement, by its title.
    QQuickItem* row(const QString& title) {
        for (QQuickItem* candidate : findItems(window->contentItem(), QStringLiteral("requirementRow"))) {
            if (candidate->property("title").toString() == title) {
                return candidate;
            }
        }
        ADD_FAILURE() << title.toStdString();
        return nullptr;
    }

    test::TempDir dir;
    test::RealModels models{dir / "models"};
    test::WindowHarness harness{dir / "app", [this](AppModel::Options& options) { models.adjust(options); }};
    RequirementsModel* requirements = nullptr;
    QQuickWindow* window = nullptr;
};

TEST_F(SheetInTheWindow, FiveRowsWithTheirStatesFixesAndSummary) {
    EXPECT_EQ(text(sheetItem("sheetTitle")), "What Korvanta needs");
    EXPECT_EQ(text(sheetItem("sheetSummary")), "Chats or images won't work until the items marked in red are fixed.");
    const QList<QQuickItem*> rows = findItems(window->contentItem(), QStringLiteral("requirementRow"));
    ASSERT_EQ(rows.size(), 5);
    QStringList titles;
    for (QQuickItem* each : rows) {
        titles << each->property("title").toString();
    }
    EXPECT_EQ(titles, (QStringList{"Image model", "Korvanta tools", "Claude Code", "Codex", "Icon renderer"}));
    QQuickItem* root = findItem(window, "rootView");
    QQuickItem* sheet = root->property("presentedSheet").value<QQuickItem*>();
    EXPECT_DOUBLE_EQ(sheet->width(), 520);

    // Codex: a command to copy, then its page as a button that is not primary.
    QQuickItem* codex = row("Codex");
    EXPECT_EQ(text(findItem(codex, QStringLiteral("stateBadge"))->findChild<QQuickItem*>("badgeLabel")), "Not installed");
    EXPECT_EQ(findItem(codex, QStringLiteral("statusGlyph"))->property("symbol").toString(), "circle.dashed");
    ASSERT_EQ(findItems(codex, QStringLiteral("commandField")).size(), 1);
    QQuickItem* page = findItem(codex, QStringLiteral("fixButton"));
    EXPECT_EQ(text(page), "Install Page");
    EXPECT_FALSE(page->property("primary").toBool());
    // The image model: red, with its action as the primary button.
    QQuickItem* image = row("Image model");
    EXPECT_EQ(findItem(image, QStringLiteral("statusGlyph"))->property("symbol").toString(), "xmark.circle.fill");
    EXPECT_TRUE(findItem(image, QStringLiteral("fixButton"))->property("primary").toBool());
    // Claude Code: amber, its detail selectable.
    QQuickItem* claude = row("Claude Code");
    EXPECT_EQ(findItem(claude, QStringLiteral("statusGlyph"))->property("colorToken").toString(), "amber");
    QQuickItem* detail = findItem(claude, QStringLiteral("requirementDetail"));
    EXPECT_TRUE(detail->property("selectByMouse").toBool());
    EXPECT_TRUE(detail->property("readOnly").toBool());
}

TEST_F(SheetInTheWindow, CopyPutsTheCommandOnTheClipboardAndSaysCopied) {
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    QQuickItem* field = findItem(row("Claude Code"), QStringLiteral("commandField"));
    QQuickItem* copy = findItem(field, QStringLiteral("copyButton"));
    EXPECT_EQ(text(copy), "Copy");
    EXPECT_EQ(attached(copy, "Accessible.name").toString(), "Copy command");
    test::clickItem(window, copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "claude auth login");
    EXPECT_EQ(text(copy), "Copied");
    EXPECT_EQ(attached(copy, "Accessible.name").toString(), "Copied");
    EXPECT_TRUE(requirements->shown()) << "copying leaves the sheet up";
}

TEST_F(SheetInTheWindow, ReturnEscapeAndDoneCloseIt) {
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !requirements->shown() && !up(); }));

    requirements->setShown(true);
    ASSERT_TRUE(test::waitUntil([&] { return up(); }));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !requirements->shown() && !up(); }));

    requirements->setShown(true);
    ASSERT_TRUE(test::waitUntil([&] { return up(); }));
    test::clickItem(window, sheetItem("done"));
    ASSERT_TRUE(test::waitUntil([&] { return !requirements->shown() && !up(); }));
}

TEST_F(SheetInTheWindow, TheImageModelFixClosesItForTheSettingsPage) {
    QSignalSpy settings(&harness.model(), &AppModel::settingsRequested);
    test::clickItem(window, findItem(row("Image model"), QStringLiteral("fixButton")));
    ASSERT_TRUE(test::waitUntil([&] { return !requirements->shown() && !up(); }));
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(harness.model().settingsPane(), SettingsPane::imageModel);
}

TEST_F(SheetInTheWindow, CheckAgainWaitsForTheRunningCheck) {
    QQuickItem* again = sheetItem("checkAgain");
    EXPECT_TRUE(again->isEnabled());
    const int before = models.resolves;
    test::clickItem(window, again);
    ASSERT_TRUE(test::waitUntil([&] { return requirements->checking(); }));
    EXPECT_FALSE(again->isEnabled());
    EXPECT_TRUE(showing(findItem(again, QStringLiteral("buttonIndicator"))));
    test::clickItem(window, again);
    ASSERT_TRUE(test::waitUntil([&] { return !requirements->checking(); }));
    EXPECT_EQ(models.resolves, before + 1) << "the second press did nothing";
    EXPECT_TRUE(again->isEnabled());
    EXPECT_FALSE(showing(findItem(again, QStringLiteral("buttonIndicator"))));
}

// The real Claude Code and Codex linked into ~/.local/bin (Codex through npm's shim of a prefix
// install), neither on any PATH, found by the real agent-tool locator: the sheet shows Codex
// found, on the first check and after Check Again, with its sign-in command naming its path.
class CodexInLocalBin : public ::testing::Test {
protected:
    static std::filesystem::path agents() { return test::agentsFolder(); }

    void SetUp() override {
        ASSERT_EQ(::access((agents() / "node_modules/.bin/codex").c_str(), X_OK), 0)
            << "The real-agent tests need the pinned codex in build/agents (or $KORVANTA_AGENTS_DIR): run "
               "scripts/setup.";
        requirements = qobject_cast<RequirementsModel*>(harness.model().requirements().object());
        ASSERT_NE(requirements, nullptr);
        window = harness.openWindow();
        ASSERT_NE(window, nullptr);
        window->resize(900, 760);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, korvanta::test::windowWait));
    }

    // The locator over a login shell whose PATH holds neither agent, started with the same PATH.
    std::shared_ptr<CLILocator> makeLocator() {
        test::layOutLocalBinAgents(agents(), home);
        test::writeScript(dir / "login-shell", "#!/bin/sh\nfor last; do :; done\nPATH=/usr/bin:/bin\nexport PATH\n"
                                               "exec /bin/sh -c \"$last\"\n");
        return std::make_shared<CLILocator>(CLILocator::Options{{{"SHELL", (dir / "login-shell").string()},
                                                                 {"HOME", home.string()},
                                                                 {"PATH", "/usr/bin:/bin"}},
                                                                home,
                                                                10});
    }

    void adjust(AppModel::Options& options) {
        models.adjust(options);
        auto& probes = options.requirementsModel;
        probes.resolveClaude = [locator = locator](bool force) { return locator->resolve(agent::Harness::claude, force); };
        probes.resolveCodex = [locator = locator] { return locator->resolve(agent::Harness::codex); };
        probes.loginEnvironment = [locator = locator] { return locator->environment(); };
        probes.searchPaths = [locator = locator] { return locator->current(false).get().searchPaths; };
        probes.home = home.string();
    }

    QQuickItem* codexRow() {
        for (QQuickItem* candidate : findItems(window->contentItem(), QStringLiteral("requirementRow"))) {
            if (candidate->property("title").toString() == "Codex") {
                return candidate;
            }
        }
        return nullptr;
    }
    QString badge(QQuickItem* row) {
        QQuickItem* state = findItem(row, QStringLiteral("stateBadge"));
        return state != nullptr ? text(state->findChild<QQuickItem*>("badgeLabel")) : QString();
    }

    test::TempDir dir;
    test::RealModels models{dir / "models"};
    std::filesystem::path home = dir / "models" / "home";
    std::shared_ptr<CLILocator> locator = makeLocator();
    test::WindowHarness harness{dir / "app", [this](AppModel::Options& options) { adjust(options); }};
    RequirementsModel* requirements = nullptr;
    QQuickWindow* window = nullptr;
};

TEST_F(CodexInLocalBin, TheSheetShowsCodexFoundAndCheckAgainKeepsIt) {
    // The image model has no key: the sheet comes up at launch.
    ASSERT_TRUE(test::waitUntil(
        [&] { return codexRow() != nullptr && !requirements->checking() && requirements->report().settled(); },
        60000));
    for (const char* when : {"first check", "Check Again"}) {
        QQuickItem* codex = codexRow();
        ASSERT_NE(codex, nullptr) << when;
        EXPECT_EQ(badge(codex), "Not signed in") << when;
        QQuickItem* field = findItem(codex, QStringLiteral("commandField"));
        ASSERT_NE(field, nullptr) << when;
        EXPECT_EQ(field->property("command").toString(), "~/.local/bin/codex login") << when;
        if (std::string(when) == "first check") {
            const QImage image = window->grabWindow();
            const std::filesystem::path folder = std::filesystem::path(KORVANTA_TEST_OUTPUT_DIR) / "app" / "requirements";
            std::filesystem::create_directories(folder);
            EXPECT_TRUE(image.save(QString::fromStdString((folder / "codex-in-local-bin.png").string())));
            QQuickItem* again = findItem(window->contentItem(), QStringLiteral("checkAgain"));
            ASSERT_NE(again, nullptr);
            test::clickItem(window, again);
            ASSERT_TRUE(test::waitUntil([&] { return requirements->checking(); }));
            ASSERT_TRUE(test::waitUntil([&] { return !requirements->checking(); }, 60000));
        }
    }
}

TEST(CommandFieldQml, ALongCommandIsCutInTheMiddleOnOneLine) {
    QTemporaryDir folder;
    QQmlEngine engine;
    Look::install(engine);
    QQuickWindow window;
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
import Korvanta.App
CommandField {
    width: 300
    command: "echo 'export PATH=\"$HOME/.local/share/korvanta/a/very/long/folder/name/bin:$PATH\"' >> ~/.bashrc"
})",
                      QUrl::fromLocalFile(folder.filePath("Test.qml")));
    std::unique_ptr<QQuickItem> field(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(field, nullptr) << component.errorString().toStdString();
    field->setParentItem(window.contentItem());
    test::pump(20);
    QQuickItem* shown = findItem(field.get(), QStringLiteral("commandText"));
    ASSERT_NE(shown, nullptr);
    const QString cut = text(shown);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("echo 'export"))) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith(QStringLiteral("~/.bashrc"))) << cut.toStdString();
    EXPECT_TRUE(cut.contains(QChar(0x2026))) << cut.toStdString();
    EXPECT_DOUBLE_EQ(field->height(), 30);
    EXPECT_EQ(attached(shown, "Accessible.name").toString(),
              "echo 'export PATH=\"$HOME/.local/share/korvanta/a/very/long/folder/name/bin:$PATH\"' >> ~/.bashrc");
}

} // namespace
} // namespace korvanta::app
