#include "app/Onboarding/Checklist.hpp"

#include <QAbstractItemModelTester>
#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/Onboarding/ChecklistRows.hpp"
#include "tests/app/Banners/RealModels.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

using agent::ClaudeAuth;
using agent::ClaudeProbe;
using agent::CodexLogin;
using agent::CodexProbe;
using agent::IconComposerProbe;
using agent::ImageChoiceProbe;
using agent::RequirementsReport;
using agent::ToolsProbe;

QVariant value(const ChecklistRows& rows, int row, int role) { return rows.data(rows.index(row), role); }

RequirementsReport neitherAgent() {
    RequirementsReport report;
    report.home = "/home/u";
    report.claude = ClaudeProbe::notInstalled();
    report.codex = CodexProbe::notInstalled(true, false);
    report.tools = ToolsProbe::ready("/home/u/.local/bin/korvanta", "0.8.9", true);
    report.iconComposer = IconComposerProbe::notFound();
    report.image = ImageChoiceProbe::chosen(ImageProvider::openai, true, "gpt-image-1");
    return report;
}

TEST(ChecklistRows, NeitherAgentInstalledShowsBothInRedWithTheirFixes) {
    test::AppFixture app;
    ChecklistRows rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    rows.setReport(neitherAgent());
    ASSERT_EQ(rows.rowCount(), 5);
    for (int row : {0, 1}) {
        EXPECT_EQ(value(rows, row, ChecklistRows::StateRole).toString(), "missing") << row;
        EXPECT_EQ(value(rows, row, ChecklistRows::PillColorRole).toString(), "failText") << row;
        EXPECT_FALSE(value(rows, row, ChecklistRows::CommandsRole).toStringList().isEmpty()) << row;
        EXPECT_TRUE(value(rows, row, ChecklistRows::ButtonPrimaryRole).toBool()) << row;
    }
    EXPECT_EQ(value(rows, 0, ChecklistRows::ButtonTitleRole).toString(), "Get Claude Code");
    EXPECT_EQ(value(rows, 1, ChecklistRows::ButtonTitleRole).toString(), "Get Codex");
    EXPECT_EQ(value(rows, 0, ChecklistRows::TitleRole).toString(), "Claude Code");
    EXPECT_FALSE(value(rows, 0, ChecklistRows::BriefRole).toString().isEmpty());
}

TEST(ChecklistRows, AnOptionalAgentThatIsNotInstalledOffersOnlyItsPage) {
    test::AppFixture app;
    ChecklistRows rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    rows.setReport(neitherAgent());
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    RequirementsReport report = neitherAgent();
    report.codex = CodexProbe::installed("/usr/bin/codex", CodexLogin::chatGPT, std::nullopt,
                                         std::nullopt);
    rows.setReport(report);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_GE(changed.count(), 2) << "the two agent rows";
    EXPECT_EQ(value(rows, 0, ChecklistRows::PillTextRole).toString(), "Optional");
    EXPECT_TRUE(value(rows, 0, ChecklistRows::CommandsRole).toStringList().isEmpty());
    EXPECT_EQ(value(rows, 0, ChecklistRows::ButtonTitleRole).toString(), "Get Claude Code");
    EXPECT_FALSE(value(rows, 0, ChecklistRows::ButtonPrimaryRole).toBool());
    EXPECT_EQ(value(rows, 1, ChecklistRows::StateRole).toString(), "ready");
    EXPECT_EQ(value(rows, 1, ChecklistRows::ButtonFixRole).toInt(), -1);
    EXPECT_TRUE(value(rows, 1, ChecklistRows::PillTextRole).toString().isEmpty());
    // The same report again changes nothing.
    const int before = changed.count();
    rows.setReport(report);
    EXPECT_EQ(changed.count(), before);
}

struct Fixture {
    test::AppFixture app;
    test::TempDir dir;
    test::RealModels models{dir / "models"};
    QSettings settings{QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat};
    ToolsModel tools{models.toolsOptions()};
    RequirementsModel requirements{tools, nullptr, settings, models.requirementsOptions()};
    Checklist checklist;
    std::vector<QUrl> opened;

    Fixture() {
        checklist.openUrl = [this](const QUrl& url) { opened.push_back(url); };
        checklist.setModel(&requirements);
    }
};

TEST(Checklist, FollowsTheChecksAndOpensOnlyWebPages) {
    Fixture f;
    f.tools.start();
    ASSERT_TRUE(test::waitUntil([&] { return f.tools.status().kind == ToolsModel::Status::Kind::missing; }));
    f.checklist.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !f.requirements.checking() && f.requirements.report().settled(); }));
    ASSERT_TRUE(test::waitUntil([&] { return f.checklist.missingRequired(); }));

    // Claude Code works, so Codex is optional: its row offers its page, which opens.
    ChecklistRows& rows = *f.checklist.rows();
    ASSERT_EQ(value(rows, 1, ChecklistRows::ButtonTitleRole).toString(), "Get Codex");
    f.checklist.pressButton(1);
    ASSERT_EQ(f.opened.size(), 1u);
    EXPECT_EQ(f.opened[0].toString().toStdString(), RequirementsReport::codexPage);
    // Rows that do not exist do nothing.
    f.checklist.pressButton(-1);
    f.checklist.pressButton(5);
    EXPECT_EQ(f.opened.size(), 1u);
}

} // namespace
} // namespace korvanta::app
