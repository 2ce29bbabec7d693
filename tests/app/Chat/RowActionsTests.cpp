// A built-package card opens only a package its chat lists and that passes its build's check,
// hands it to the desktop's opener, and reports what failed as a notice.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestSupport.hpp"
#include "app/Chat/RowActions.hpp"
#include "tests/app/Support/ClaudeChat.hpp"
#include "tests/app/Support/EventLoop.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;

namespace {

class RowActionsTest : public test::ClaudeChatTest {};

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

} // namespace

TEST_F(RowActionsTest, OpenPackageOpensOnlyAListedPackageThatPassesItsBuildsCheck) {
    // The desktop's opener records what it is asked to open; it fails while "refuse" exists.
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    const fs::path opened = dir / "opened";
    test::writeFile(bin / "xdg-open", "#!/bin/sh\n[ -e '" + (dir / "refuse").string() + "' ] && exit 3\nprintf '%s\\n' \"$@\" >> '" +
                                          opened.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms(0755));
    const std::string path = bin.string() + ":/usr/bin:/bin";
    test::ScopedEnv searchPath("PATH", path.c_str());

    const fs::path folder = hub->store().buildFolder(setID, "sun", "warm");
    const fs::path sun = folder / "out/Sun.icon";
    const fs::path elsewhere = dir / "elsewhere/Evil.icon";
    fs::create_directories(sun);
    fs::create_directories(elsewhere);
    session->append(AgentRow::Kind::builds({BuiltPackage{sun, setID, "sun", "warm"},
                                            BuiltPackage{elsewhere, setID, "sun", "warm"}}));

    // A package no row lists: nothing happens.
    session->openPackage(q(dir / "Other.icon"));
    // Listed, but not inside its build's folder: a notice, and the opener is never asked.
    session->openPackage(q(elsewhere));
    ASSERT_EQ(noticeTexts().size(), 1u);
    EXPECT_EQ(noticeTexts()[0].substr(0, 24), "Couldn't open Evil.icon ");
    // Listed and inside: the opener gets the resolved folder.
    session->openPackage(q(sun));
    // The opener's file exists before its line is in it: wait for the whole line.
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(opened) && test::readFile(opened).ends_with('\n'); }));
    EXPECT_EQ(test::readFile(opened), fs::canonical(sun).string() + "\n");
    // The opener refuses: the chat says so.
    test::writeFile(dir / "refuse", "");
    session->openPackage(q(sun));
    ASSERT_TRUE(test::waitUntil([&] { return noticeTexts().size() == 2; }));
    EXPECT_EQ(noticeTexts()[1], "Couldn't open Sun.icon | No application took it.");
    // Gone from disk: the check fails before anything opens.
    fs::remove_all(sun);
    session->openPackage(q(sun));
    EXPECT_EQ(noticeTexts().size(), 3u);
    EXPECT_EQ(test::readFile(opened), fs::canonical(folder / "out").string() + "/Sun.icon\n");
}

TEST(RowActions, OnlyWebAndMailLinksAreHandedOn) {
    for (const char* address : {"file:///etc/passwd", "smb://host/share", "javascript:alert(1)", "/tmp/x", "https://"}) {
        EXPECT_FALSE(RowActions::openLink(QString::fromUtf8(address))) << address;
    }
}
