#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QSettings>

#include "TestSupport.hpp"
#include "app/Composer/SkillChoice.hpp"
#include "core/Skill/DesignStyle.hpp"
#include "tests/app/Support/EventLoop.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;

namespace {

class SkillChoiceTest : public ::testing::Test {
protected:
    test::AppFixture app;
    test::TempDir dir;
    fs::path folder = dir / "data" / "Korvanta" / "Skills";
    QSettings defaults{QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat};

    std::vector<std::string> fileNames(const SkillChoice& choice) {
        std::vector<std::string> names;
        for (const DesignSkill& skill : choice.skills()) {
            if (skill.kind() == DesignSkill::Kind::file) {
                names.push_back(skill.fileURL().filename().string());
            }
        }
        return names;
    }
    bool listOnce(SkillChoice& choice, bool makeFolder) {
        int before = listings;
        choice.list(makeFolder);
        return test::waitUntil([&] { return listings > before && !choice.listing(); });
    }
    void count(SkillChoice& choice) {
        QObject::connect(&choice, &SkillChoice::listed, [this] { ++listings; });
    }
    int listings = 0;
};

std::optional<std::string> storedOf(QSettings& settings) {
    QVariant value = settings.value("claudeDesignSkill");
    return value.isValid() ? std::optional<std::string>(value.toString().toStdString()) : std::nullopt;
}

} // namespace

// What a stored value reads as, against a skills folder with a real Markdown file in it.
TEST_F(SkillChoiceTest, StoredFormsReadAgainstTheSkillsFolder) {
    fs::create_directories(folder / "Sub.md");
    test::writeFile(folder / "Neon.md", "# Neon\n");
    test::writeFile(folder / "notes.txt", "x");
    test::writeFile(dir / "outside.md", "# Outside\n");
    test::writeFile(dir / "secret", "key");
    fs::create_symlink(dir / "secret", folder / "link.md");
    fs::create_symlink(dir / "outside.md", folder / "away.md");
    fs::create_symlink(folder / "Neon.md", folder / "alias.md");
    const std::string inside = (folder / "Neon.md").string();
    struct Case {
        std::optional<std::string> stored;
        DesignSkill expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, DesignSkill::adaptive()},
        {"adaptive", DesignSkill::adaptive()},
        {"none", DesignSkill::none()},
        {"style:mono-mark", DesignSkill::style(DesignStyle::Case::monoMark)},
        {"style:no-such-style", DesignSkill::adaptive()},
        {"style:", DesignSkill::adaptive()},
        {inside, DesignSkill::file(inside)},
        {(folder / "alias.md").string(), DesignSkill::file((folder / "alias.md").string())},
        {(folder / "missing.md").string(), DesignSkill::adaptive()},
        {(folder / "Sub.md").string(), DesignSkill::adaptive()},
        {(folder / "notes.txt").string(), DesignSkill::adaptive()},
        {(dir / "outside.md").string(), DesignSkill::adaptive()},
        {(folder / "link.md").string(), DesignSkill::adaptive()},
        {(folder / "away.md").string(), DesignSkill::adaptive()},
        {(folder / ".." / "Skills" / "Neon.md").string(), DesignSkill::file((folder / ".." / "Skills" / "Neon.md").string())},
        {(folder / ".." / ".." / ".." / "outside.md").string(), DesignSkill::adaptive()},
        {"Neon.md", DesignSkill::adaptive()},
        {"", DesignSkill::adaptive()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SkillChoice::read(c.stored, folder), c.expected) << c.stored.value_or("(none)");
        if (c.stored) {
            defaults.setValue("claudeDesignSkill", QString::fromStdString(*c.stored));
        } else {
            defaults.remove("claudeDesignSkill");
        }
        SkillChoice choice(defaults, folder);
        EXPECT_EQ(choice.active(), c.expected) << c.stored.value_or("(none)");
        EXPECT_EQ(choice.current()(), c.expected) << c.stored.value_or("(none)");
    }
    // Without the folder no file counts.
    EXPECT_EQ(SkillChoice::read(inside, dir / "elsewhere"), DesignSkill::adaptive());
}

TEST_F(SkillChoiceTest, PicksAreStoredAndAdaptiveRemovesTheKey) {
    SkillChoice choice(defaults, folder);
    EXPECT_EQ(choice.active(), DesignSkill::adaptive());
    EXPECT_FALSE(fs::exists(folder)) << "creation makes no folder";
    int changes = 0;
    QObject::connect(&choice, &SkillChoice::activeChanged, [&] { ++changes; });
    choice.pick(DesignSkill::adaptive());
    EXPECT_EQ(choice.picks(), 0);
    EXPECT_EQ(changes, 0);
    choice.pick(DesignSkill::style(DesignStyle::Case::mascot));
    EXPECT_EQ(storedOf(defaults), "style:mascot");
    EXPECT_EQ(choice.current()(), DesignSkill::style(DesignStyle::Case::mascot));
    choice.pick(DesignSkill::none());
    EXPECT_EQ(storedOf(defaults), "none");
    choice.pick(DesignSkill::none());
    choice.pick(DesignSkill::adaptive());
    EXPECT_EQ(storedOf(defaults), std::nullopt);
    EXPECT_EQ(choice.picks(), 3);
    EXPECT_EQ(changes, 3);
}

TEST_F(SkillChoiceTest, ListingShowsOnlyMarkdownFilesAndWatchesTheFolderItMade) {
    SkillChoice choice(defaults, folder);
    count(choice);
    ASSERT_TRUE(listOnce(choice, false));
    EXPECT_FALSE(fs::exists(folder)) << "a listing not asked to make the folder leaves it";
    EXPECT_EQ(choice.skills(), DesignSkill::builtIn());
    EXPECT_FALSE(choice.watching());

    ASSERT_TRUE(listOnce(choice, true));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(choice.watching());

    // Every change inside the folder lists it again.
    test::writeFile(folder / ".hidden.md", "x");
    fs::create_directories(folder / "sub.md");
    test::writeFile(folder / "x.txt", "x");
    test::writeFile(folder / "bold.MD", "# Bold\n");
    test::writeFile(folder / "Neon.md", "# Neon\n");
    test::writeFile(folder / "skill10.md", "x");
    test::writeFile(folder / "skill9.md", "x");
    ASSERT_TRUE(test::waitUntil([&] { return fileNames(choice).size() == 4; }));
    EXPECT_EQ(fileNames(choice), (std::vector<std::string>{"bold.MD", "Neon.md", "skill9.md", "skill10.md"}));
    EXPECT_TRUE(choice.watching());

    // The active file skill goes with its file; its stored path stays.
    choice.pick(DesignSkill::file(folder / "Neon.md"));
    fs::remove(folder / "Neon.md");
    ASSERT_TRUE(test::waitUntil([&] { return fileNames(choice).size() == 3; }));
    ASSERT_TRUE(test::waitUntil([&] { return choice.active() == DesignSkill::adaptive(); }));
    EXPECT_EQ(storedOf(defaults), (folder / "Neon.md").string());
}

TEST_F(SkillChoiceTest, ADeletedOrMovedFolderDropsTheWatcherAndTheNextListingMakesItAgain) {
    SkillChoice choice(defaults, folder);
    count(choice);
    ASSERT_TRUE(listOnce(choice, true));
    ASSERT_TRUE(choice.watching());
    test::writeFile(folder / "Neon.md", "x");
    ASSERT_TRUE(test::waitUntil([&] { return fileNames(choice).size() == 1; }));

    fs::remove_all(folder);
    ASSERT_TRUE(test::waitUntil([&] { return !choice.watching(); }));
    ASSERT_TRUE(test::waitUntil([&] { return fileNames(choice).empty() && !choice.listing(); }));
    EXPECT_EQ(choice.skills(), DesignSkill::builtIn());

    choice.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return choice.watching(); }));
    EXPECT_TRUE(fs::is_directory(folder));
    test::writeFile(folder / "Again.md", "x");
    ASSERT_TRUE(test::waitUntil([&] { return fileNames(choice) == std::vector<std::string>{"Again.md"}; }));

    // A move away counts as a deletion.
    fs::rename(folder, dir / "moved");
    ASSERT_TRUE(test::waitUntil([&] { return !choice.watching(); }));
    test::writeFile(dir / "moved" / "Other.md", "x");
    ASSERT_TRUE(test::waitUntil([&] { return fileNames(choice).empty() && !choice.listing(); }));
    test::pump(50);
    EXPECT_TRUE(fileNames(choice).empty()) << "the moved folder is not watched any more";
}

// A listing held in its hook: a pick made meanwhile survives the listing's stale read, and
// requests made meanwhile fold into one more listing that makes the folder.
TEST_F(SkillChoiceTest, APickDuringAListingSurvivesItAndRequestsFoldIntoOneMore) {
    defaults.setValue("claudeDesignSkill", "style:glass-and-chrome");
    SkillChoice choice(defaults, folder);
    count(choice);
    std::atomic<bool> release{false};
    std::atomic<int> started{0};
    choice.listingHook = [&] {
        ++started;
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    choice.list(false);
    ASSERT_TRUE(test::waitUntil([&] { return started == 1; }));
    choice.pick(DesignSkill::style(DesignStyle::Case::systemGlyph));
    choice.list(false);
    choice.list(true);
    choice.list(false);
    release = true;
    ASSERT_TRUE(test::waitUntil([&] { return listings == 2 && !choice.listing(); }));
    test::pump(50);
    EXPECT_EQ(listings, 2);
    EXPECT_EQ(started, 2);
    EXPECT_EQ(choice.active(), DesignSkill::style(DesignStyle::Case::systemGlyph));
    EXPECT_TRUE(choice.watching()) << "one of the folded requests asked to make the folder";

    // Without a pick in between, a listing takes what is stored.
    defaults.setValue("claudeDesignSkill", "none");
    ASSERT_TRUE(listOnce(choice, false));
    EXPECT_EQ(choice.active(), DesignSkill::none());
}

TEST_F(SkillChoiceTest, AFolderThatCannotBeMadeGivesTheBuiltInSkills) {
    test::writeFile(dir / "data", "a file where a folder should be");
    SkillChoice choice(defaults, folder);
    count(choice);
    ASSERT_TRUE(listOnce(choice, true));
    EXPECT_EQ(choice.skills(), DesignSkill::builtIn());
    EXPECT_FALSE(choice.watching());
}
