// The profiles a Mozilla program lists in its profiles.ini: each profile's folder, inside the
// program's folder or anywhere, read from the real files where the programs keep them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TestSupport.hpp"
#include "agent/Permissions/ProfilesIni.hpp"

using namespace korvanta::agent;
namespace fs = std::filesystem;
namespace test = korvanta::test;

namespace {

std::vector<std::string> sorted(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

TEST(ProfilesIniTests, ReadsEveryProfileFolder) {
    struct Case {
        std::string text;
        std::vector<std::string> profiles;
    };
    const std::vector<Case> cases = {
        {"[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\nDefault=1\n", {"/h/.lw/abc.default"}},
        {"[Profile1]\r\nName=work\r\nIsRelative=0\r\nPath=/home/ann/Documents/ffprof/\r\n",
         {"/home/ann/Documents/ffprof"}},
        {"[Install4F96D1932A9F858E]\nDefault=Profiles/x.default-release\nLocked=1\n",
         {"/h/.lw/Profiles/x.default-release"}},
        {"[Install1]\nDefault=/srv/profiles/p\n[Profile0]\nDefault=1\nPath=q\n", {"/srv/profiles/p", "/h/.lw/q"}},
        {"  Path = spaced \n", {"/h/.lw/spaced"}},
        // Nothing named: no value, a comment, another key, a climb out.
        {"[General]\nStartWithLastProfile=1\nVersion=2\n; Path=commented\nPath=\n", {}},
        {"Path=../../etc\nPath=/a/../b\n", {}},
        {std::string("Path=a\0b\n", 9), {}},
        {"not an ini file at all", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sorted(ProfilesIni::profiles(c.text, "/h/.lw")), sorted(c.profiles)) << c.text;
    }
}

// Found in each hidden folder right in the home, in each of ~/.mozilla's folders and in the
// configuration folders' "mozilla"; a profiles.ini that is no regular file is not read.
TEST(ProfilesIniTests, FindsTheListsWhereTheProgramsKeepThem) {
    test::TempDir temp;
    const fs::path home = temp / "home";
    const std::string h = home.string();
    test::writeFile(home / ".librewolf/profiles.ini", "[Profile0]\nIsRelative=1\nPath=lw.default\n");
    test::writeFile(home / ".mozilla/firefox/profiles.ini",
                    "[Profile0]\nIsRelative=0\nPath=" + h + "/Documents/ffprof\n");
    test::writeFile(home / ".config/mozilla/firefox/profiles.ini", "[Profile0]\nPath=/srv/xdg\n");
    test::writeFile(temp / "xdg/mozilla/thunderbird/profiles.ini", "[Profile0]\nPath=tb\n");
    // Not where a program keeps its list.
    test::writeFile(home / "Documents/profiles.ini", "[Profile0]\nPath=/srv/nothing\n");
    test::writeFile(home / ".deep/a/profiles.ini", "[Profile0]\nPath=/srv/nothing\n");
    fs::create_directories(home / ".fifo");
    ASSERT_EQ(::mkfifo((home / ".fifo/profiles.ini").c_str(), 0600), 0);
    EXPECT_EQ(sorted(ProfilesIni::named(h, {h + "/.config", (temp / "xdg").string()})),
              sorted({h + "/.librewolf/lw.default", h + "/Documents/ffprof", "/srv/xdg",
                      (temp / "xdg/mozilla/thunderbird/tb").string()}));
    EXPECT_TRUE(ProfilesIni::named((temp / "none").string(), {}).empty());
}
