/*
 * Checks installing the tool below a prefix: the files go into a folder named after the version,
 * and bin/korvanta is a link to the copy inside. The fixture makes a small payload of scripts and
 * a bundle, and the tests install it, sometimes over older versions, foreign files or another
 * tool's link. They then look at the link, the remaining folders and installedVersion, which
 * together show what was replaced, kept or cleaned up.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Skill/StandaloneInstall.hpp"
#include "core/Skill/ToolCopy.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

// The dir member must come first, because prefix and payload are built from its path. The version
// v has to match the number the payload script prints, since probeVersion is expected to return
// it.
class StandaloneInstallTests : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path prefix = dir / "home/.local";
    fs::path payload = dir / "payload";
    KorvantaVersion v = KorvantaVersion{0, 8, 9};

    void SetUp() override {
        fs::create_directories(payload / "KorvantaCore_KorvantaCore.bundle/Styles");
        test::writeFile(payload / "korvanta", "#!/bin/sh\necho korvanta 0.8.9\n");
        // Group read without other read is an unusual mode, so the permission check after an
        // install notices if the copy got default rights.
        fs::permissions(payload / "korvanta", fs::perms::owner_all | fs::perms::group_read);
        test::writeFile(payload / "korvanta-ictool", "#!/bin/sh\nexit 0\n");
        fs::permissions(payload / "korvanta-ictool", fs::perms::owner_all);
        test::writeFile(payload / "KorvantaCore_KorvantaCore.bundle/Styles/mascot.md", "Mascot\n");
    }

    // The payload stays the same for each version; only the folder name and the link differ.
    fs::path install(const KorvantaVersion& version) {
        return StandaloneInstall::install(payload / "korvanta", payload / "KorvantaCore_KorvantaCore.bundle", version,
                                          prefix, {payload / "korvanta-ictool"});
    }

    // Lists plain files and dot entries as well, so leftover staging folders show up. Sorting is
    // needed because directory_iterator gives no fixed order.
    std::vector<std::string> versionFolders() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(StandaloneInstall::versionsDir(prefix))) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(StandaloneInstallTests, FreshInstallLinksTheVersionFolder) {
    EXPECT_EQ(StandaloneInstall::installedVersion(prefix), std::nullopt);
    const fs::path link = install(v);
    EXPECT_EQ(link, prefix / "bin/korvanta");
    // The link is relative to bin, so it still works if the whole prefix is moved.
    EXPECT_EQ(fs::read_symlink(link), "../share/korvanta/0.8.9/korvanta");
    const fs::path folder = prefix / "share/korvanta/0.8.9";
    EXPECT_EQ(test::readFile(folder / "korvanta"), test::readFile(payload / "korvanta"));
    EXPECT_EQ(fs::status(folder / "korvanta").permissions(), fs::status(payload / "korvanta").permissions());
    EXPECT_EQ(test::readFile(folder / "KorvantaCore_KorvantaCore.bundle/Styles/mascot.md"), "Mascot\n");
    EXPECT_TRUE(fs::exists(folder / "korvanta-ictool"));
    EXPECT_EQ(StandaloneInstall::installedVersion(prefix), v);
    EXPECT_EQ(versionFolders(), std::vector<std::string>{"0.8.9"});
    EXPECT_EQ(ToolCopy::all((prefix / "bin").string()).at(0).kind, ToolCopy::Kind::standalone);
    EXPECT_EQ(ToolCopy::all((prefix / "bin").string()).at(0).probeVersion({{"PATH", "/usr/bin:/bin"}}), v);
    EXPECT_EQ(StandaloneInstall::link(StandaloneInstall::defaultPrefix()),
              fs::path(std::getenv("HOME")) / ".local/bin/korvanta");
}

TEST_F(StandaloneInstallTests, SameVersionAgainIsAFreshCopyAndPrunesTheRest) {
    install(v);
    fs::create_directories(prefix / "share/korvanta/0.8.7");
    // A file that isn't part of the payload shows whether the folder is replaced or merely written
    // over.
    test::writeFile(prefix / "share/korvanta/0.8.9/stale", "left from before");
    install(v);
    EXPECT_FALSE(fs::exists(prefix / "share/korvanta/0.8.9/stale"));
    EXPECT_EQ(versionFolders(), std::vector<std::string>{"0.8.9"});
    EXPECT_EQ(StandaloneInstall::installedVersion(prefix), v);
}

TEST_F(StandaloneInstallTests, KeepsTheLinkedVersionAndForeignFolders) {
    // When v is installed, 0.8.8 is the linked version and is kept beside the new one, while 0.8.7
    // is pruned.
    install(KorvantaVersion{0, 8, 7});
    install(KorvantaVersion{0, 8, 8});
    fs::create_directories(prefix / "share/korvanta/notes");
    fs::create_directories(prefix / "share/korvanta/.0.8.6.5E6A.tmp");
    fs::create_directories(prefix / "share/korvanta/0.8");
    test::writeFile(prefix / "share/korvanta/README", "mine");
    fs::create_directories(prefix / "bin/KorvantaCore_KorvantaCore.bundle");
    install(v);
    // The folder "0.8" is gone, so it was treated as an old version. The staging folder of another
    // version, the README and notes are not version names and stay. Byte order puts the dot first,
    // then digits, capitals and small letters.
    EXPECT_EQ(versionFolders(), (std::vector<std::string>{".0.8.6.5E6A.tmp", "0.8.8", "0.8.9", "README", "notes"}));
    EXPECT_FALSE(fs::exists(prefix / "bin/KorvantaCore_KorvantaCore.bundle"));
    EXPECT_EQ(StandaloneInstall::installedVersion(prefix), v);
}

TEST_F(StandaloneInstallTests, ReplacesAHomebrewLink) {
    const fs::path cellar = dir / "brew/Cellar/korvanta/0.8.5/bin/korvanta";
    fs::create_directories(cellar.parent_path());
    test::writeFile(cellar, "#!/bin/sh\n");
    fs::permissions(cellar, fs::perms::owner_all);
    fs::create_directories(prefix / "bin");
    fs::create_symlink(cellar, prefix / "bin/korvanta");
    fs::create_directories(prefix / "share/korvanta/0.8.4");
    // The link exists but leads outside the versions folder, so it doesn't count as a standalone
    // install, even with a 0.8.4 folder present.
    EXPECT_EQ(StandaloneInstall::installedVersion(prefix), std::nullopt);

    // Removal before the install takes the versions folder only and leaves the foreign link.
    EXPECT_TRUE(StandaloneInstall::remove(prefix));
    EXPECT_TRUE(fs::is_symlink(prefix / "bin/korvanta"));
    EXPECT_FALSE(fs::exists(prefix / "share/korvanta"));

    install(v);
    EXPECT_EQ(fs::read_symlink(prefix / "bin/korvanta"), "../share/korvanta/0.8.9/korvanta");
    EXPECT_EQ(versionFolders(), std::vector<std::string>{"0.8.9"});
    // Only the link is replaced; the file it pointed to must survive.
    EXPECT_TRUE(fs::exists(cellar));
}

TEST_F(StandaloneInstallTests, AMissingPayloadLeavesNoStagingFolder) {
    install(KorvantaVersion{0, 8, 8});
    // Each round takes one part of the payload away and puts it back afterwards, so the second
    // round fails for its own part alone.
    for (const fs::path& missing : {payload / "KorvantaCore_KorvantaCore.bundle", payload / "korvanta-ictool"}) {
        fs::rename(missing, dir / "aside");
        try {
            install(v);
            ADD_FAILURE() << "installed without " << missing;
        } catch (const StoreError& error) {
            EXPECT_EQ(error.kind(), StoreError::Kind::io);
            // Files are first copied to a hidden folder whose name starts with ".0.8.9.", and the
            // rest of that name varies. Checking only the beginning allows for it.
            EXPECT_TRUE(error.message().starts_with("Cannot copy korvanta into " +
                                                    (prefix / "share/korvanta/.0.8.9.").string()))
                << error.message();
        }
        fs::rename(dir / "aside", missing);
        // The failed copy must leave neither its staging folder nor a half filled 0.8.9, and the
        // link must still lead to 0.8.8.
        EXPECT_EQ(versionFolders(), std::vector<std::string>{"0.8.8"});
        EXPECT_EQ(StandaloneInstall::installedVersion(prefix), (KorvantaVersion{0, 8, 8}));
    }
}

TEST_F(StandaloneInstallTests, RemovesWhatWasInstalled) {
    // The return value tells whether anything was removed, so it is false before the install and
    // again after the first removal.
    EXPECT_FALSE(StandaloneInstall::remove(prefix));
    install(v);
    EXPECT_TRUE(StandaloneInstall::remove(prefix));
    // symlink_status looks at the link itself. A plain exists would follow it and call a dangling
    // link absent, hiding one that was left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(prefix / "bin/korvanta")));
    EXPECT_FALSE(fs::exists(prefix / "share/korvanta"));
    EXPECT_TRUE(fs::is_directory(prefix / "bin"));
    EXPECT_FALSE(StandaloneInstall::remove(prefix));
}

} // namespace
} // namespace korvanta
