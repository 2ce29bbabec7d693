#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "core/Base/SocketFolder.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

// Each case lays out <dir>/above/sock (the socket's folder) and says what is wrong, if anything.
TEST(SocketFolder, TellsWhenAnotherAccountCouldChangeTheFolder) {
    const bool superuser = ::geteuid() == 0;
    struct Case {
        const char* name;
        std::function<void(const fs::path& above, const fs::path& folder)> make;
        // What the phrase says, with {above} and {folder} for the paths; empty when nothing.
        std::string said;
        bool needsSuperuser = false;
    };
    const Case cases[] = {
        {"private", [](const fs::path&, const fs::path&) {}, ""},
        {"readable by all, writable by us alone", [](const fs::path&, const fs::path& f) { ::chmod(f.c_str(), 0755); },
         ""},
        {"writable by all", [](const fs::path&, const fs::path& f) { ::chmod(f.c_str(), 0777); },
         "other accounts can write to {folder}"},
        // The sticky bit keeps others from removing what is ours, not from putting their own in.
        {"sticky and writable by all", [](const fs::path&, const fs::path& f) { ::chmod(f.c_str(), 01777); },
         "other accounts can write to {folder}"},
        {"writable by our own group", [](const fs::path&, const fs::path& f) { ::chmod(f.c_str(), 0770); }, ""},
        {"writable by another group",
         [](const fs::path&, const fs::path& f) {
             ::chmod(f.c_str(), 0770);
             [[maybe_unused]] const int changed = ::chown(f.c_str(), static_cast<uid_t>(-1), 54321);
         },
         "other accounts can write to {folder}", true},
        {"another account's", [](const fs::path&, const fs::path& f) { [[maybe_unused]] const int c = ::chown(f.c_str(), 54321, 54321); },
         "{folder} belongs to another account (user id 54321)", true},
        {"a folder above writable by all", [](const fs::path& a, const fs::path&) { ::chmod(a.c_str(), 0777); },
         "other accounts can write to {above}"},
        {"a shared folder above with the sticky bit, as /tmp",
         [](const fs::path& a, const fs::path&) { ::chmod(a.c_str(), 01777); }, ""},
        {"a folder above of another account",
         [](const fs::path& a, const fs::path&) { [[maybe_unused]] const int c = ::chown(a.c_str(), 54321, 54321); },
         "{above} belongs to another account (user id 54321)", true},
        {"a link in its place",
         [](const fs::path&, const fs::path& f) {
             fs::rename(f, f.string() + "-real");
             fs::create_symlink(f.string() + "-real", f);
         },
         "{folder} is not a folder"},
        {"missing", [](const fs::path&, const fs::path& f) { fs::remove(f); },
         "{folder} cannot be looked at (No such file or directory)"},
    };
    for (const auto& c : cases) {
        if (c.needsSuperuser && !superuser) {
            continue;  // only the superuser can give a file to another account
        }
        test::TempDir dir;
        const fs::path above = dir / "above";
        const fs::path folder = above / "sock";
        fs::create_directories(folder);
        ::chmod(above.c_str(), 0755);
        ::chmod(folder.c_str(), 0700);
        c.make(above, folder);
        std::string said = c.said;
        for (const auto& [name, path] : {std::pair{std::string("{above}"), above}, std::pair{std::string("{folder}"), folder}}) {
            if (auto at = said.find(name); at != std::string::npos) {
                said.replace(at, name.size(), path.string());
            }
        }
        const auto exposure = SocketFolder::exposure(folder);
        EXPECT_EQ(exposure ? exposure->phrase : "", said) << c.name;
        if (exposure) {
            EXPECT_NE(said.find(exposure->where.string()), std::string::npos) << c.name << ": names what to put right";
        }
    }
}

// A link above the folder is followed: an open folder where it leads counts as where it is.
TEST(SocketFolder, FollowsLinksAboveTheFolder) {
    test::TempDir dir;
    fs::create_directories(dir / "open/run/sock");
    ::chmod((dir / "open").c_str(), 0777);
    ::chmod((dir / "open/run/sock").c_str(), 0700);
    fs::create_symlink(dir / "open/run", dir / "run");
    const auto linked = SocketFolder::exposure(dir / "run/sock");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->phrase, "other accounts can write to " + (dir / "open").string());
    EXPECT_EQ(linked->where, dir / "open");
    const auto relative = SocketFolder::exposure(fs::path("relative/sock"));
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->phrase, "relative/sock is not an absolute path");
}

// A link on the way must be ours or the superuser's, wherever it is met: on the path as given, or
// on the way a link's target names. Another account can point a link of its own elsewhere at any
// time, even in a sticky folder, where it cannot touch what is ours. Each case lays out
// <dir>/shared (sticky, writable by all, as /tmp) and <dir>/real/sock, a private folder of ours.
TEST(SocketFolder, ALinkOnTheWayMustBeOursOrTheSuperusers) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser can give a link to another account";
    }
    constexpr uid_t other = 54321;
    struct Case {
        const char* name;
        // Makes the links; answers the path asked about.
        std::function<fs::path(const fs::path& dir)> make;
        // What the phrase says, with {dir} for the test's folder; empty when nothing.
        std::string said;
    };
    auto link = [](const fs::path& target, const fs::path& at, std::optional<uid_t> owner) {
        fs::create_directory_symlink(target, at);
        if (owner) {
            EXPECT_EQ(::lchown(at.c_str(), *owner, *owner), 0);
        }
    };
    const Case cases[] = {
        {"ours, in the shared folder",
         [&](const fs::path& d) {
             link(d / "real", d / "shared/ours", std::nullopt);
             return d / "shared/ours/sock";
         },
         ""},
        {"another account's, in the shared folder",
         [&](const fs::path& d) {
             link(d / "real", d / "shared/theirs", other);
             return d / "shared/theirs/sock";
         },
         "{dir}/shared/theirs is a link that belongs to another account (user id 54321)"},
        {"ours, leading through another account's",
         [&](const fs::path& d) {
             link(d / "real", d / "shared/theirs", other);
             link(d / "shared/theirs", d / "shared/ours", std::nullopt);
             return d / "shared/ours/sock";
         },
         "{dir}/shared/theirs is a link that belongs to another account (user id 54321)"},
        {"ours, with a relative target through another account's",
         [&](const fs::path& d) {
             link(d / "real", d / "shared/theirs", other);
             link("../shared/theirs", d / "real/back", std::nullopt);
             fs::create_directories(d / "mine");
             link("../real/back", d / "mine/way", std::nullopt);
             return d / "mine/way/sock";
         },
         "{dir}/shared/theirs is a link that belongs to another account (user id 54321)"},
        {"a relative target with .. of ours",
         [&](const fs::path& d) {
             fs::create_directories(d / "mine");
             link("../real", d / "mine/way", std::nullopt);
             return d / "mine/way/sock";
         },
         ""},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        fs::create_directories(dir / "shared");
        ::chmod((dir / "shared").c_str(), 01777);
        fs::create_directories(dir / "real/sock");
        ::chmod((dir / "real/sock").c_str(), 0700);
        const fs::path asked = c.make(dir.path());
        std::string said = c.said;
        if (auto at = said.find("{dir}"); at != std::string::npos) {
            said.replace(at, 5, dir.path().string());
        }
        const auto exposure = SocketFolder::exposure(asked);
        EXPECT_EQ(exposure ? exposure->phrase : "", said) << c.name;
        if (exposure) {
            EXPECT_NE(said.find(exposure->where.string()), std::string::npos) << c.name << ": names what to put right";
        }
    }
}

} // namespace
} // namespace korvanta
