// The requirements sheet in the real main window over the real requirements and tools models
// (offscreen), and the command field on its own.
#include <memory>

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
#include "app/Look/Look.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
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
