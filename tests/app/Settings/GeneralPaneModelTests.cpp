#include "app/Settings/GeneralPaneModel.hpp"
#include "app/Base/BuildNumber.hpp"

#include <gtest/gtest.h>

#include "SettingsStandIn.hpp"

namespace korvanta::app {
namespace {

using Kind = ToolsModel::Status::Kind;
using test::waitUntil;

const QString installing = QString::fromUtf8("Installing\u2026");

TEST(GeneralPaneModel, InstallShowsInstallingThenTheSentenceAndTheButtonBecomesReinstall) {
    test::SettingsStandIn f;
    f.tool("0.8.9");
    f.skillRecordedAt("0.0.1");
    auto tools = f.model();
    tools->start();
    ASSERT_TRUE(waitUntil([&] { return tools->status().kind == Kind::ready; }));

    GeneralPaneModel pane;
    EXPECT_EQ(pane.detail().toStdString(), GeneralPaneModel::defaultDetail) << "before the state is read";
    EXPECT_EQ(pane.buttonTitle(), "Install");
    pane.setTools(tools.get());
    ASSERT_TRUE(waitUntil([&] { return pane.skillState().has_value(); }));
    EXPECT_EQ(pane.detail(), "Out of date for Claude Code.");
    EXPECT_EQ(pane.buttonTitle(), "Install");

    pane.install();
    EXPECT_TRUE(pane.installing());
    EXPECT_EQ(pane.buttonTitle(), installing);
    EXPECT_EQ(pane.detail(), "Out of date for Claude Code.") << "unchanged while it runs";
    f.openGate();
    ASSERT_TRUE(waitUntil([&] { return pane.skillResult().has_value(); }));
    EXPECT_EQ(pane.detail(), "Installed for Claude Code.");
    EXPECT_FALSE(pane.installing());
    ASSERT_TRUE(waitUntil([&] { return pane.buttonTitle() == "Reinstall"; })) << "from the state read after";
    EXPECT_EQ(pane.detail(), "Installed for Claude Code.") << "the message stays while the page is shown";
    EXPECT_EQ(f.installRuns(), 1u);

    // Shown anew: no message, the state read again.
    GeneralPaneModel again;
    again.setTools(tools.get());
    EXPECT_EQ(again.detail().toStdString(), GeneralPaneModel::defaultDetail);
    ASSERT_TRUE(waitUntil([&] { return again.skillState().has_value(); }));
    EXPECT_EQ(again.detail(), "Installed for Claude Code.");
    EXPECT_EQ(again.buttonTitle(), "Reinstall");
}

TEST(GeneralPaneModel, LeavingAndReturningDuringAnInstallNeverStartsASecondOne) {
    test::SettingsStandIn f;
    f.tool("0.8.9");
    f.skillRecordedAt("0.0.1");
    auto tools = f.model();
    tools->start();
    ASSERT_TRUE(waitUntil([&] { return tools->status().kind == Kind::ready; }));

    auto first = std::make_unique<GeneralPaneModel>();
    first->setTools(tools.get());
    first->install();
    ASSERT_TRUE(waitUntil([&] { return f.installRuns() == 1; }));
    first.reset(); // the page is left

    GeneralPaneModel returned;
    returned.setTools(tools.get());
    EXPECT_TRUE(returned.installing());
    EXPECT_EQ(returned.buttonTitle(), installing);
    returned.install();
    returned.install();
    ASSERT_TRUE(waitUntil([&] { return returned.skillState().has_value(); }));
    EXPECT_EQ(returned.buttonTitle(), installing) << "the read state does not hide the running install";

    f.openGate();
    ASSERT_TRUE(waitUntil([&] { return returned.skillResult().has_value(); }));
    EXPECT_EQ(returned.detail(), "Installed for Claude Code.") << "the running install's message reaches the page";
    ASSERT_TRUE(waitUntil([&] { return returned.buttonTitle() == "Reinstall"; }));
    EXPECT_EQ(f.installRuns(), 1u);
}

TEST(GeneralPaneModel, WithoutAToolTheInstallSaysSoAtOnce) {
    test::SettingsStandIn f;
    auto tools = f.model();
    tools->lookAgain();
    ASSERT_TRUE(waitUntil([&] { return tools->status().kind == Kind::missing; }));

    GeneralPaneModel pane;
    pane.setTools(tools.get());
    EXPECT_FALSE(pane.skillState().has_value()) << "a missing tool has no state";
    EXPECT_EQ(pane.detail().toStdString(), GeneralPaneModel::defaultDetail);
    pane.install();
    EXPECT_EQ(pane.detail(), "korvanta is not installed.");
    EXPECT_EQ(pane.buttonTitle(), "Install");
    EXPECT_FALSE(pane.installing());

    // Without any tools model the page says the same.
    GeneralPaneModel bare;
    bare.setTools(nullptr);
    bare.install();
    EXPECT_EQ(bare.detail(), "korvanta is not installed.");
    EXPECT_EQ(bare.buttonTitle(), "Install");
}

TEST(GeneralPaneModel, AFailedInstallShowsItsReasonAndTheButtonComesBack) {
    test::SettingsStandIn f;
    f.tool("0.8.9");
    f.skillRecordedAt("0.0.1");
    auto tools = f.model();
    tools->start();
    ASSERT_TRUE(waitUntil([&] { return tools->status().kind == Kind::ready; }));
    test::writeFile(f.dir / "fail-install-skill", "the skills folder is read-only");

    GeneralPaneModel pane;
    pane.setTools(tools.get());
    pane.install();
    ASSERT_TRUE(waitUntil([&] { return pane.skillResult().has_value(); }));
    EXPECT_EQ(pane.detail(), "Couldn't install the skill: the skills folder is read-only");
    EXPECT_FALSE(pane.installing());
    EXPECT_EQ(pane.buttonTitle(), "Install");
}

TEST(GeneralPaneModel, TheVersionLineWritesAMissingPartAsAQuestionMark) {
    struct Case {
        std::string shortVersion, build, line;
    };
    for (const Case& c : std::vector<Case>{{"1.2", "45", "Version 1.2 (45)"},
                                           {"1.2", "", "Version 1.2 (?)"},
                                           {"", "45", "Version ? (45)"},
                                           {"", "", "Version ? (?)"}}) {
        EXPECT_EQ(GeneralPaneModel::version(c.shortVersion, c.build), c.line);
    }
    EXPECT_EQ(GeneralPaneModel::version().rfind("Version " KORVANTA_VERSION " (", 0), 0u);
}

TEST(GeneralPaneModel, ThisBuildHasANumber) {
    // The commit count of the source's history, or the build's date without one.
    const std::string number = BuildNumber::text();
    ASSERT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
    EXPECT_EQ(GeneralPaneModel::version(), "Version " KORVANTA_VERSION " (" + number + ")");
}

} // namespace
} // namespace korvanta::app
