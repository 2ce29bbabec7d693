#include "app/Settings/AboutPaneModel.hpp"

#include <gtest/gtest.h>

#include "SettingsStandIn.hpp"
#include "app/Settings/GeneralPaneModel.hpp"

namespace korvanta::app {
namespace {

using Kind = ToolsModel::Status::Kind;
using test::waitUntil;

TEST(AboutPaneModel, TheToolLineFollowsTheToolsModelWhileShown) {
    test::SettingsStandIn f;
    auto tools = f.model();
    AboutPaneModel about;
    EXPECT_EQ(about.commandVersion(), "korvanta command: not installed") << "no tools model, no tool";
    std::vector<QString> lines;
    QObject::connect(&about, &AboutPaneModel::commandVersionChanged,
                     [&] { lines.push_back(about.commandVersion()); });
    about.setTools(tools.get());
    EXPECT_EQ(about.commandVersion(), QString::fromUtf8("korvanta command: checking\u2026")) << "locating";

    tools->lookAgain();
    ASSERT_TRUE(waitUntil([&] { return tools->status().kind == Kind::missing; }));
    EXPECT_EQ(about.commandVersion(), "korvanta command: not installed");

    f.skillRecordedAt("0.8.9"); // so the locate does not install the skill by itself
    f.tool("0.8.9");
    tools->lookAgain();
    ASSERT_TRUE(waitUntil([&] { return tools->status().kind == Kind::ready; }));
    EXPECT_EQ(about.commandVersion(), "korvanta command 0.8.9");
    EXPECT_EQ(lines, (std::vector<QString>{QString::fromUtf8("korvanta command: checking\u2026"),
                                           "korvanta command: not installed", "korvanta command 0.8.9"}));
    EXPECT_EQ(about.property("version").toString().toStdString(), GeneralPaneModel::version());
}

TEST(AboutPaneModel, EveryStatusHasItsLine) {
    test::SettingsStandIn f;
    auto tools = f.model();
    // The working state while the application's own copy installs: the payload waits for the gate.
    test::writeScript(f.dir / "payload" / "korvanta",
                      "#!/bin/sh\nwhile [ ! -f '" + (f.dir / "gate").string() + "' ]; do sleep 0.02; done\nexit 1\n");
    tools->start();
    ASSERT_TRUE(waitUntil([&] { return tools->status().kind == Kind::working; }));
    EXPECT_EQ(AboutPaneModel::commandVersion(tools.get()), "korvanta command: checking\u2026");
    f.openGate();
    ASSERT_TRUE(waitUntil([&] { return tools->status().kind == Kind::missing; }));
    EXPECT_EQ(AboutPaneModel::commandVersion(tools.get()), "korvanta command: not installed");
}

} // namespace
} // namespace korvanta::app
