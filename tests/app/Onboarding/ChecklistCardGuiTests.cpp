// The walkthrough's checklist card in the real main window at its smallest size, with neither
// Claude Code nor Codex installed: every row's button lies whole inside the card, also when a
// row's words are long (a brief the probe wrote from the computer), and the words give way
// instead of the button.
#include <filesystem>
#include <memory>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/Onboarding/OnboardingModel.hpp"
#include "app/Requirements/RequirementsModel.hpp"
#include "tests/app/Banners/RealModels.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/LeakCheckPause.hpp"
#include "tests/app/Support/WindowHarness.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

class ChecklistCard : public ::testing::Test {
protected:
    void SetUp() override {
        models = std::make_unique<test::RealModels>(dir / "models");
        models->letInstall();
        harness = std::make_unique<test::WindowHarness>(
            dir / "app",
            [&](AppModel::Options& options) {
                models->adjust(options);
                options.requirementsModel.resolveClaude = [](bool) -> std::optional<CLIInstall> { return std::nullopt; };
            },
            false);
        auto* requirements = qobject_cast<RequirementsModel*>(harness->model().requirements().object());
        auto* walkthrough = qobject_cast<OnboardingModel*>(harness->model().onboarding().object());
        ASSERT_NE(requirements, nullptr);
        ASSERT_NE(walkthrough, nullptr);
        window = harness->openWindow();
        ASSERT_NE(window, nullptr);
        window->resize(window->minimumWidth(), window->minimumHeight());
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, test::windowWait));
        ASSERT_TRUE(test::waitUntil([&] { return test::findItem(window, "welcomeStep") != nullptr; }));
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(test::waitUntil([&] { return walkthrough->step() == OnboardingModel::Step::requirements; }));
        ASSERT_TRUE(test::waitUntil([&] { return !requirements->checking() && requirements->report().settled(); }));
        ASSERT_TRUE(test::waitUntil([&] {
            QQuickItem* page = test::findItem(window, "requirementsStep");
            return page != nullptr && page->property("revealed").toBool();
        }));
        test::pump(800);
        card = test::findItem(window, "checklistCard");
        ASSERT_NE(card, nullptr);
    }
    void TearDown() override {
        harness.reset();
        models.reset();
    }

    // The shown buttons of the card's rows, each with whether it lies whole inside the card.
    std::vector<std::pair<QString, bool>> buttons() const {
        const QRectF cardFrame = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        std::vector<std::pair<QString, bool>> found;
        for (QQuickItem* button : test::findItems(card, QStringLiteral("rowButton"))) {
            if (test::showing(button)) {
                const QRectF frame = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
                found.emplace_back(button->property("text").toString(), cardFrame.contains(frame));
            }
        }
        return found;
    }

    test::LeakCheckPause leaks;
    test::TempDir dir;
    std::unique_ptr<test::RealModels> models;
    std::unique_ptr<test::WindowHarness> harness;
    QQuickWindow* window = nullptr;
    QQuickItem* card = nullptr;
};

TEST_F(ChecklistCard, EveryRowsButtonFitsTheCardAtTheSmallestWindow) {
    const QStringList briefs = {
        QString(),
        QStringLiteral("Not installed. Chats can run on Codex."),
        QStringLiteral("Installed at /home/someone/.local/share/a-rather-long-folder-name/bin/claude, version 2.1.0"),
    };
    for (const QString& brief : briefs) {
        SCOPED_TRACE(brief.toStdString());
        if (!brief.isEmpty()) {
            const QList<QQuickItem*> texts = test::findItems(card, QStringLiteral("rowBrief"));
            ASSERT_FALSE(texts.isEmpty());
            for (QQuickItem* text : texts) {
                text->setProperty("text", brief);
            }
            test::pump(300);
            // The words give way: the longest one wraps or is cut short inside its row.
            if (brief.size() > 60) {
                EXPECT_LT(texts.front()->width(), texts.front()->implicitWidth());
            }
        }
        const auto shown = buttons();
        bool getClaude = false;
        for (const auto& [text, inside] : shown) {
            EXPECT_TRUE(inside) << text.toStdString() << " reaches out of the card";
            getClaude = getClaude || text == QStringLiteral("Get Claude Code");
        }
        EXPECT_TRUE(getClaude) << "the card offers no \"Get Claude Code\"";
    }
}

} // namespace
} // namespace korvanta::app
