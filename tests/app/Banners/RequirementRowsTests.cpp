#include "app/Banners/RequirementRows.hpp"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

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

RequirementsReport settled() {
    RequirementsReport report;
    report.home = "/home/u";
    report.claude = ClaudeProbe::installed("/home/u/.local/bin/claude", false, ClaudeAuth::unknown());
    report.tools = ToolsProbe::missing("Could not install korvanta: \x1b[31mdisk full\x1b[0m");
    report.codex = CodexProbe::notInstalled(true, false);
    report.iconComposer = IconComposerProbe::notFound();
    report.image = ImageChoiceProbe::chosen(ImageProvider::openai, false, "gpt-image-1");
    return report;
}

QVariant value(const RequirementRows& rows, int row, int role) { return rows.data(rows.index(row), role); }

TEST(RequirementRows, FiveRowsInOrderWithTheirLooks) {
    test::AppFixture app;
    RequirementRows rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(rows.rowCount(), 5);
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(value(rows, row, RequirementRows::StateRole).toString(), "checking");
        EXPECT_EQ(value(rows, row, RequirementRows::GlyphRole).toString(), "") << "the activity indicator";
    }
    rows.setReport(settled());
    const QStringList order{"imageModel", "tools", "claude", "codex", "iconComposer"};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(value(rows, row, RequirementRows::RequirementRole).toString(), order[row]);
    }
    // The image model and the tools: required and missing, red.
    EXPECT_EQ(value(rows, 0, RequirementRows::GlyphRole).toString(), "xmark.circle.fill");
    EXPECT_EQ(value(rows, 1, RequirementRows::BadgeTextRole).toString(), "failText");
    EXPECT_DOUBLE_EQ(value(rows, 1, RequirementRows::BadgeFillOpacityRole).toDouble(), 0.16);
    EXPECT_EQ(value(rows, 1, RequirementRows::DetailRole).toString(), "Could not install korvanta: disk full")
        << "outside text is shown plain";
    // Claude Code: usable with a remark, amber, its command shown with the path in full.
    EXPECT_EQ(value(rows, 2, RequirementRows::GlyphColorRole).toString(), "amber");
    EXPECT_EQ(value(rows, 2, RequirementRows::CommandsRole).toStringList(),
              QStringList{"~/.local/bin/claude auth login"});
    // Codex: optional now that Claude Code works, so a dashed circle; a command and a link that
    // is not primary.
    EXPECT_FALSE(value(rows, 3, RequirementRows::RequiredRole).toBool());
    EXPECT_EQ(value(rows, 3, RequirementRows::GlyphRole).toString(), "circle.dashed");
    const QVariantList buttons = value(rows, 3, RequirementRows::ButtonsRole).toList();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0].toMap()["title"].toString(), "Install Page");
    EXPECT_FALSE(buttons[0].toMap()["primary"].toBool());
    EXPECT_EQ(buttons[0].toMap()["fix"].toInt(), 1);
    // An action is primary.
    EXPECT_TRUE(value(rows, 1, RequirementRows::ButtonsRole).toList()[0].toMap()["primary"].toBool());
}

TEST(RequirementRows, ANewReportChangesOnlyTheRowsAndRolesThatReadDifferently) {
    test::AppFixture app;
    RequirementRows rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    rows.setReport(settled());
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    rows.setReport(settled());
    EXPECT_EQ(changed.count(), 0) << "the same report changes nothing";

    RequirementsReport next = settled();
    next.iconComposer = IconComposerProbe::checking();
    rows.setReport(next);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 4);
    const auto roles = changed[0][2].value<QList<int>>();
    EXPECT_TRUE(roles.contains(RequirementRows::StateRole));
    EXPECT_TRUE(roles.contains(RequirementRows::GlyphRole));
    EXPECT_FALSE(roles.contains(RequirementRows::TitleRole));
    EXPECT_FALSE(roles.contains(RequirementRows::RequiredRole));
    EXPECT_EQ(reset.count(), 0);
}

} // namespace
} // namespace korvanta::app
