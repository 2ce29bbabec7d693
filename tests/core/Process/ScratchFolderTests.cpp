/*
 * Checks how a scratch folder's name carries its owner and how a sweep decides from that.
 * ScratchFolder::owner turns a folder name into a process id and a time of making, and gives
 * nothing for names of another form. The sweep test lays folders with different fates beside one
 * from ScratchFolder::make, sweeps twice and looks at what is left. The second sweep works on what
 * the first one spared, so their order matters.
 */
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Process/ScratchFolder.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

TEST(ScratchFolder, OwnersAreReadFromTheName) {
    struct Case {
        std::string name;
        std::optional<std::int32_t> pid;
        std::int64_t made;
    };
    // An owner needs a known prefix, a positive pid that fits 32 bits, a time and six closing
    // characters: "short" has five, and the long row of nines overflows.
    const std::vector<Case> cases = {
        {"korvanta-gen-4242-1700000000-Ab12Cd", 4242, 1700000000},
        {"codex-imagegen-7-1-xxxxxx", 7, 1},
        {"korvanta-gen-Ab12Cd", std::nullopt, 0},          // an older folder: no owner
        {"korvanta-gen-4242-1700000000-short", std::nullopt, 0},
        {"korvanta-gen--1-1700000000-Ab12Cd", std::nullopt, 0},
        {"korvanta-gen-0-1700000000-Ab12Cd", std::nullopt, 0},
        {"korvanta-gen-99999999999999999999-1-Ab12Cd", std::nullopt, 0},
        {"sheets", std::nullopt, 0},
        {"korvanta-run-4242-1700000000-Ab12Cd", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto owner = ScratchFolder::owner(c.name);
        ASSERT_EQ(owner.has_value(), c.pid.has_value());
        if (owner) {
            EXPECT_EQ(owner->pid, *c.pid);
            EXPECT_EQ(owner->made, c.made);
        }
    }
}

TEST(ScratchFolder, SweepTakesOnlyTheFoldersOfEndedRuns) {
    test::TempDir dir;
    const Environment environment{{"TMPDIR", dir.path().string()}};
    const fs::path scratch = UserFolders::scratchFolder(environment);
    const fs::path mine = ScratchFolder::make("korvanta-gen-", environment);
    EXPECT_EQ(mine.parent_path(), scratch);
    EXPECT_EQ(ScratchFolder::owner(mine.filename().string())->pid, ::getpid());

    // The child ends at once and is reaped below, so its pid no longer names a running process
    // when the sweep looks.
    pid_t ended = ::fork();
    if (ended == 0) {
        ::_exit(0);
    }
    ::waitpid(ended, nullptr, 0);
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const fs::path gone = scratch / ("codex-imagegen-" + std::to_string(ended) + "-" + std::to_string(now) + "-aaaaaa");
    // This pid, but made long before this process started: another process's, since ended.
    const fs::path reused = scratch / ("korvanta-gen-" + std::to_string(::getpid()) + "-1000-bbbbbb");
    const fs::path old = scratch / "korvanta-gen-cccccc";
    const fs::path recent = scratch / "korvanta-gen-dddddd";
    const fs::path other = scratch / "sheets";
    for (const fs::path& folder : {gone, reused, old, recent, other}) {
        fs::create_directories(folder);
        test::writeFile(folder / "render.png", "x");
    }
    // Set after render.png is written, since adding a file renews the folder's own time. With no
    // owner in the name, age decides: old goes, recent stays.
    const auto twoDaysAgo = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(old, twoDaysAgo);

    // The three are gone, reused and old; mine carries this pid too, but with a time that fits
    // this process.
    EXPECT_EQ(ScratchFolder::sweep(environment), 3u);
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(reused));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(other));

    // On the way out after a signal this run's own go too.
    EXPECT_EQ(ScratchFolder::sweep(environment, true), 1u);
    EXPECT_FALSE(fs::exists(mine));
    // The flag gives up this run's own folder, not an ownerless one that is still new.
    EXPECT_TRUE(fs::exists(recent));
}

} // namespace
} // namespace korvanta
