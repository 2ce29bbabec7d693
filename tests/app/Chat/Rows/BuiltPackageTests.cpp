/*
 * Writes a small project to a temporary folder and checks which of its builds count as made by a
 * chat during one turn. The fixture varies one property per build: the host process, the date, a
 * recorded failure, a missing package or a hidden icon folder. Each test then asks through made()
 * with another scope and another set of touched keys, and compares the packages found, in order,
 * as short strings.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.hpp"
#include "agent/Conversation/ConversationScope.hpp"
#include "app/Chat/Rows/BuiltPackage.hpp"
#include "core/Build/BuildRecord.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Base/StateCoding.hpp"

namespace fs = std::filesystem;
using namespace korvanta;
using agent::ConversationScope;
using app::BuiltPackage;

namespace {

// Stands for the chat's own process and is the one host passed to the lookup, so a build recorded
// under another number, such as 9999 below, must not be found.
constexpr std::int32_t chatHost = 4242;

// A project whose icons hold builds made by the chat's process and by others, before and
// during the turn that began at `turn`.
struct Workspace {
    // Members are initialised in declaration order, and the store takes its path from this folder,
    // so the folder has to come first.
    test::TempDir dir;
    ProjectStore store{dir.path()};
    // Cut to whole seconds, so the build dates, set at whole-second offsets from it, have no
    // fraction either.
    Date turn = StateCoding::wholeSeconds(StateCoding::now());

    Workspace() {
        store.create();
        for (const char* icon : {"set-001/a", "set-001/b", "set-001/c", "set-001/.hidden", "set-002/x"}) {
            const std::string key = icon;
            // Splits the key at fixed positions: "set-001/.hidden" gives "set-001" and ".hidden".
            // A set name of another length than seven characters would be cut wrongly.
            test::writeFile(store.iconRecordURL(key.substr(0, 7), key.substr(8)), "{}");
        }
        // Icon a holds the two builds that qualify in set-001. Its alt build is one second into
        // the turn and its main build two, so alt is listed first.
        build("set-001", "a", "main", chatHost, 2);
        build("set-001", "a", "alt", chatHost, 1);
        // Neither build of b qualifies: main belongs to another process and alt records a failure.
        build("set-001", "b", "main", 9999, 1);
        build("set-001", "b", "alt", chatHost, 1, true, std::string("draw failed"));
        // Neither build of c qualifies: main has no package on disk and old is dated five seconds
        // before the turn.
        build("set-001", "c", "main", chatHost, 1, false);
        build("set-001", "c", "old", chatHost, -5);
        build("set-001", ".hidden", "main", chatHost, 1);
        build("set-002", "x", "main", chatHost, 2);
    }

    void build(const std::string& set, const std::string& slug, const std::string& direction, std::int32_t host,
               int secondsAfterTurn, bool withPackage = true, std::optional<std::string> failed = std::nullopt) {
        BuildRecord::Made made;
        made.host = host;
        made.round = 1;
        made.package = "out/" + slug + ".icon";
        made.hero = "out/renders/Default.png";
        const fs::path folder = store.buildFolder(set, slug, direction);
        test::writeFile(folder / *made.hero, "png");
        // The record names the package either way; leaving the folder out makes a build whose
        // record points at nothing.
        if (withPackage) {
            fs::create_directories(folder / made.package);
        }
        // Written straight into the folder: a slug such as ".hidden" is no valid icon to the store.
        const BuildRecord record("icon.png", "0.8.9", "layers", {"draw", "pack"}, std::move(failed),
                                 turn + std::chrono::seconds(secondsAfterTurn), made);
        test::writeFile(folder / BuildRecord::fileName, record.encoded());
    }

    std::vector<std::string> made(const ConversationScope& scope, std::optional<std::set<std::string>> touched) {
        std::vector<std::string> found;
        // An absent touched set and an empty one are passed on as they are, since they mean
        // different things to the lookup.
        for (const BuiltPackage& package : BuiltPackage::made(store, scope, {chatHost}, touched, turn)) {
            // Checks the location of each package found here, so that the tests need to compare
            // just set, slug and direction.
            EXPECT_EQ(package.url, store.buildFolder(package.set, package.slug, package.direction) /
                                       ("out/" + package.slug + ".icon"));
            found.push_back(package.set + "/" + package.slug + " " + package.direction);
        }
        return found;
    }
};

} // namespace

TEST(BuiltPackageTest, SetChatWithoutTouchedKeysInspectsEveryIconFolderOfTheSet) {
    Workspace project;
    EXPECT_EQ(project.made(ConversationScope::set("set-001"), std::nullopt),
              (std::vector<std::string>{"set-001/a alt", "set-001/a main"}));
    // A set with no folder gives an empty list, not an error.
    EXPECT_TRUE(project.made(ConversationScope::set("set-009"), std::nullopt).empty());
}

// The list mixes usable keys with a leading slash, keys that name no icon and an empty one. The
// result still holds just the packages of a and x, each once.
TEST(BuiltPackageTest, TouchedKeysDecideWhichIconsAreInspected) {
    Workspace project;
    // Another set's icon is inspected too; equal dates keep the order of the sorted keys.
    EXPECT_EQ(project.made(ConversationScope::set("set-001"),
                           std::set<std::string>{"set-002/x", "/set-001/a", "set-001", "set-001/", "/", ""}),
              (std::vector<std::string>{"set-001/a alt", "set-001/a main", "set-002/x main"}));
    // An empty set means that nothing was touched, so nothing is found, whereas an absent set
    // makes the lookup go through the whole set.
    EXPECT_TRUE(project.made(ConversationScope::set("set-001"), std::set<std::string>{}).empty());
    EXPECT_TRUE(project.made(ConversationScope::set("set-001"), std::set<std::string>{"set-001/b", "set-001/c"}).empty());
    // A key that would leave the set's folder is not read.
    EXPECT_TRUE(project.made(ConversationScope::set("set-001"), std::set<std::string>{"set-001/../set-002/x"}).empty());
}

TEST(BuiltPackageTest, IconChatAlwaysInspectsItsOwnIcon) {
    Workspace project;
    // The chat's own icon is inspected although no key names it, and naming it, as in the next
    // check, does not list its packages twice.
    EXPECT_EQ(project.made(ConversationScope::icon("set-001", "a"), std::set<std::string>{}),
              (std::vector<std::string>{"set-001/a alt", "set-001/a main"}));
    EXPECT_EQ(project.made(ConversationScope::icon("set-001", "a"), std::set<std::string>{"set-001/a"}),
              (std::vector<std::string>{"set-001/a alt", "set-001/a main"}));
    EXPECT_EQ(project.made(ConversationScope::icon("set-001", "a"), std::nullopt),
              (std::vector<std::string>{"set-001/a alt", "set-001/a main"}));
    // Being the chat's own icon does not lift the other conditions: b has one build from another
    // process and one that failed.
    EXPECT_TRUE(project.made(ConversationScope::icon("set-001", "b"), std::nullopt).empty());
}
