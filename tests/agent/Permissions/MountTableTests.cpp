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
    EXPECT_TRUE(MountTable::parse("").mounts().empty());
}

// A path through a mount, at its place in the file system the mount shows.
TEST(MountTableTests, MovesAPathToItsPlaceInTheFileSystem) {
    EXPECT_EQ(MountTable::moved("/home/ann/my work/.korvanta/bindhome/.ssh/id_rsa",
                                "/home/ann/my work/.korvanta/bindhome", "/home/ann"),
              "/home/ann/.ssh/id_rsa");
    EXPECT_EQ(MountTable::moved("/srv/keys", "/srv/keys", "/home/ann/.ssh"), "/home/ann/.ssh");
    EXPECT_EQ(MountTable::moved("/srv/keys/id_rsa", "/srv/keys", "/"), "/id_rsa");
    EXPECT_EQ(MountTable::moved("/srv/keys", "/srv/keys", "/"), "/");
    EXPECT_EQ(MountTable::moved("/a/b", "/", "/mnt/x"), "/mnt/x/a/b");
    EXPECT_EQ(MountTable::moved("/", "/", "/"), "/");
}

// The mount list of this process: the root is always there.
TEST(MountTableTests, ThisProcessHasARoot) {
    const MountTable table = MountTable::ofThisProcess();
    EXPECT_TRUE(std::any_of(table.mounts().begin(), table.mounts().end(),
                            [](const MountTable::Mount& mount) { return mount.point == "/"; }));
}

// Each mount's type is read past its optional fields, decoded as the system writes it; an overlay
// or a FUSE view shows its folders under a device number of its own.
TEST(MountTableTests, ReadsEachMountsType) {
    const MountTable table = MountTable::parse(
        "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
        "40 27 0:50 / /home/ann/ovl rw - overlay overlay rw,lowerdir=/home/ann/.ssh,upperdir=/u,workdir=/w\n"
        "41 27 0:51 / /mnt/new rw shared:4 master:2 - fuse.bindfs /home/ann rw,user_id=0\n"
        "43 27 0:53 / /mnt/bare rw - overlay\n"
        "44 27 0:54 / /mnt/my\\040tmp rw - tmpfs tmpfs rw\n");
    ASSERT_EQ(table.mounts().size(), 5u);
    EXPECT_EQ(table.withId(40)->type, "overlay");
    EXPECT_EQ(table.withId(40)->device, "0:50");
    EXPECT_EQ(table.withId(41)->type, "fuse.bindfs");
    EXPECT_EQ(table.withId(43)->type, "overlay");
    EXPECT_EQ(table.withId(44)->type, "tmpfs");
    EXPECT_EQ(table.withId(44)->point, "/mnt/my tmp");
    EXPECT_EQ(table.withId(99), nullptr);
}

// Which mount a path without links is reached through (the longest point holding it, the last
// one listed there when one is mounted over another), and which mounts lie beneath a folder.
TEST(MountTableTests, FindsMountsByPoint) {
    const MountTable table = MountTable::parse(
        "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
        "30 27 254:0 /home/ann /srv/ann rw - ext4 /dev/vda rw\n"
        "31 27 0:40 / /mnt/new rw - tmpfs tmpfs rw\n"
        "32 31 0:41 / /mnt/new rw - tmpfs tmpfs rw\n"
        "33 32 0:42 / /mnt/new/inner rw - tmpfs tmpfs rw\n"
        "34 27 0:43 / /mnt/newer rw - tmpfs tmpfs rw\n");
    struct Case {
        std::string path;
        std::uint64_t mount;
    };
    for (const Case& c : std::vector<Case>{{"/", 27},
                                           {"/home/ann/.ssh/id_rsa", 27},
                                           {"/srv/ann", 30},
                                           {"/srv/ann/.ssh", 30},
                                           {"/srv/anna", 27},
                                           {"/mnt/new", 32},
                                           {"/mnt/new/x", 32},
                                           {"/mnt/new/inner/x", 33},
                                           {"/mnt/newer/x", 34},
                                           {"/mnt/ne", 27}}) {
        const MountTable::Mount* mount = table.holding(c.path);
        ASSERT_NE(mount, nullptr) << c.path;
        EXPECT_EQ(mount->id, c.mount) << c.path;
    }
    EXPECT_EQ(table.holding("relative"), nullptr);
    auto points = [](const std::vector<const MountTable::Mount*>& mounts) {
        std::vector<std::string> out;
        for (const auto* mount : mounts) {
            out.push_back(mount->point + "#" + std::to_string(mount->id));
        }
        return sorted(out);
    };
    EXPECT_EQ(points(table.beneath("/mnt")),
              (std::vector<std::string>{"/mnt/new#31", "/mnt/new#32", "/mnt/new/inner#33", "/mnt/newer#34"}));
    EXPECT_EQ(points(table.beneath("/mnt/new")), (std::vector<std::string>{"/mnt/new/inner#33"}));
    EXPECT_EQ(points(table.beneath("/srv/ann")), (std::vector<std::string>{}));
    EXPECT_EQ(table.beneath("/").size(), 5u);
}
