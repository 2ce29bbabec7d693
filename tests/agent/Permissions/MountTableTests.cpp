// The system's mount list, and the other paths at which a mount shows a file.
#include <gtest/gtest.h>

#include <algorithm>

#include "agent/Permissions/MountTable.hpp"

using namespace korvanta::agent;

namespace {

// The root file system, the home folder shown again inside a project (its name holding a space),
// a key folder shown elsewhere, a folder of the keys shown on its own, and other file systems.
constexpr std::string_view mountinfo =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
    "30 27 254:0 /home/ann /home/ann/my\\040work/.korvanta/bindhome rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "31 27 254:0 /home/ann/.ssh /srv/keys rw - ext4 /dev/vda rw\n"
    "32 27 254:0 /home/ann/.gnupg/private-keys-v1.d /mnt/gpg rw - ext4 /dev/vda rw\n"
    "33 27 0:40 / /tmp rw - tmpfs tmpfs rw\n"
    "34 27 0:41 / /home/ann/.ssh/extra rw - tmpfs tmpfs rw\n"
    "not a mount line\n"
    "x 27 254:0 / /broken rw - ext4 /dev/vda rw\n"
    "35 27 254:0 relative /nowhere rw - ext4 /dev/vda rw\n";

std::vector<std::string> sorted(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

TEST(MountTableTests, ReadsTheMountsAndLeavesOutLinesItCannotRead) {
    const MountTable table = MountTable::parse(mountinfo);
    ASSERT_EQ(table.mounts().size(), 7u);
    const auto& home = table.mounts()[2];
    EXPECT_EQ(home.id, 30u);
    EXPECT_EQ(home.device, "254:0");
    EXPECT_EQ(home.root, "/home/ann");
    EXPECT_EQ(home.point, "/home/ann/my work/.korvanta/bindhome");
    EXPECT_TRUE(table.showsAnyTwice());
    EXPECT_FALSE(MountTable::parse("27 1 254:0 / / rw - ext4 /dev/vda rw\n33 27 0:40 / /tmp rw - tmpfs t rw\n")
                     .showsAnyTwice());
    EXPECT_TRUE(MountTable::parse("").mounts().empty());
}

TEST(MountTableTests, OtherPathsOfAFileThroughEveryMountOfItsFileSystem) {
    const MountTable table = MountTable::parse(mountinfo);
    struct Case {
        std::string path;
        std::uint64_t mount;
        std::vector<std::string> others;
    };
    const std::vector<Case> cases = {
        {"/home/ann/.ssh",
         27,
         {"/home/ann/my work/.korvanta/bindhome/.ssh", "/srv/keys"}},
        {"/home/ann/.ssh/id_rsa",
         27,
         {"/home/ann/my work/.korvanta/bindhome/.ssh/id_rsa", "/srv/keys/id_rsa"}},
        {"/srv/keys/id_rsa",
         31,
         {"/home/ann/.ssh/id_rsa", "/home/ann/my work/.korvanta/bindhome/.ssh/id_rsa"}},
        // A mount showing a folder inside the place lies inside it as a whole.
        {"/home/ann/.gnupg",
         27,
         {"/home/ann/my work/.korvanta/bindhome/.gnupg", "/mnt/gpg"}},
        {"/home/ann",
         27,
         {"/home/ann/my work/.korvanta/bindhome", "/mnt/gpg", "/srv/keys"}},
        // Another file system, an unknown mount, a path outside its mount.
        {"/tmp/a", 33, {}},
        {"/home/ann/.ssh/extra/key", 34, {}},
        {"/home/ann/.ssh", 99, {}},
        {"/srv/other", 31, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sorted(table.otherPaths(c.path, c.mount)), sorted(c.others)) << c.path;
    }
}

// The mount list of this process: the root is always there.
TEST(MountTableTests, ThisProcessHasARoot) {
    const MountTable table = MountTable::ofThisProcess();
    EXPECT_TRUE(std::any_of(table.mounts().begin(), table.mounts().end(),
                            [](const MountTable::Mount& mount) { return mount.point == "/"; }));
}
