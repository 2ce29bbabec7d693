#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "TestSupport.hpp"
#include "core/Store/ProjectStore.hpp"

using namespace korvanta;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string errorMessage(auto&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

Date at(std::int64_t seconds) { return Date(std::chrono::seconds(seconds)); }

class IconCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store.create()); }

    fs::path setDir() const { return store.setDir("set-001"); }

    // An icon written straight to disk, with an image and a build folder.
    Icon put(const std::string& slug, const std::string& title, std::int64_t created = 1'700'000'000) {
        Icon icon = Icon::make(slug, title, at(created), "claude-code", std::nullopt, "a rocket",
                               IconParent{"set-001", "base"}, {IconRef::iconRef("set-001", "other")},
                               GeneratorInfo{"openai", "gpt-image-1"}, ImageInfo{1024, 1024, true});
        icon.favorite = true;
        icon.archived = true;
        icon.chat = {{"claude", "s-2"}};
        icon.chatHistory = {{"claude", {"s-1", "s-2"}}};
        icon.fixes = std::vector<std::string>{"make it blue"};
        icon.fixAttempts = std::vector<FixAttempt>{FixAttempt{FixAttempt::Kind::cutout, true, 1.5}};
        fs::create_directories(setDir() / slug / "builds/main");
        store.writeJSON(icon, setDir() / slug / "icon.json");
        test::writeFile(setDir() / slug / "icon.png", "png of " + slug);
        test::writeFile(setDir() / slug / "builds/main/build.json", "{\"built\": 1}");
        return icon;
    }

    std::vector<std::string> hiddenEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(setDir())) {
            std::string name = entry.path().filename().string();
            if (name.front() == '.') {
                names.push_back(name);
            }
        }
        return names;
    }

    test::TempDir dir;
    ProjectStore store{dir.path(), 2.0};
};

} // namespace

TEST(CopyNameTest, StripRemovesOneCopySuffix) {
    struct Case {
        std::string text;
        std::string marker;
        std::string stripped;
    };
    const Case cases[] = {
        {"rocket", "-copy", "rocket"},
        {"rocket-copy", "-copy", "rocket"},
        {"rocket-copy-2", "-copy", "rocket"},
        {"rocket-copy-copy", "-copy", "rocket-copy"},
        {"x-copy-", "-copy", "x-copy-"},
        {"rocket-copy2", "-copy", "rocket-copy2"},
        {"rocket-copyx", "-copy", "rocket-copyx"},
        {"-copy", "-copy", "-copy"},
        {"Rocket copy", " copy", "Rocket"},
        {"Rocket copy 12", " copy", "Rocket"},
        {"Rocket Copy", " copy", "Rocket Copy"},
        {"Rocket copy \xd9\xa3", " copy", "Rocket"}, // ARABIC-INDIC DIGIT THREE has a numeric value
        {"Rocket copy 2a", " copy", "Rocket copy 2a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProjectStore::strip(c.text, c.marker), c.stripped) << c.text;
    }
}

TEST_F(IconCommandsTest, CopyNamesCountUpAndReuseGaps) {
    put("rocket", "Rocket");
    struct Step {
        std::string from;
        std::string slug;
        std::string title;
    };
    const Step steps[] = {
        {"rocket", "rocket-copy", "Rocket copy"},
        {"rocket", "rocket-copy-2", "Rocket copy 2"},
        {"rocket-copy-2", "rocket-copy-3", "Rocket copy 3"},
    };
    for (const auto& step : steps) {
        IconSnapshot copy = store.duplicateIcon("set-001", step.from, at(1'800'000'000));
        EXPECT_EQ(copy.icon.slug, step.slug);
        EXPECT_EQ(copy.icon.title, step.title);
        EXPECT_EQ(copy.id, "set-001/" + step.slug);
    }
    store.deleteIcon("set-001", "rocket-copy-2");
    EXPECT_EQ(store.duplicateIcon("set-001", "rocket", at(0)).icon.slug, "rocket-copy-2");
    // Anything at a name takes it, a plain file too.
    test::writeFile(setDir() / "rocket-copy-4", "x");
    EXPECT_EQ(store.duplicateIcon("set-001", "rocket-copy", at(0)).icon.slug, "rocket-copy-5");
    // A lone separator is no suffix; the trailing hyphen goes before "-copy" is added.
    put("x-copy-", "Rocket Copy");
    IconSnapshot odd = store.duplicateIcon("set-001", "x-copy-", at(0));
    EXPECT_EQ(odd.icon.slug, "x-copy-copy");
    EXPECT_EQ(odd.icon.title, "Rocket Copy copy");
}

TEST_F(IconCommandsTest, LongSlugsKeepRoomForTheCounter) {
    std::string slug = std::string(52, 'a') + "--" + std::string(6, 'b'); // 60 characters
    put(slug, "Long");
    IconSnapshot copy = store.duplicateIcon("set-001", slug, at(0));
    EXPECT_EQ(copy.icon.slug, std::string(52, 'a') + "-copy");

    std::string base = std::string(54, 'c');
    put(base, "Full");
    // Every copy name up to the last one that fits is taken by an empty file (made with a bare
    // open and close: there are many).
    const std::string prefix = (setDir() / base).string();
    for (int n = 1; n <= 9999; ++n) {
        const std::string name = n == 1 ? prefix + "-copy" : prefix + "-copy-" + std::to_string(n);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    // Copy 10000 would not be a slug: refused before anything is copied.
    try {
        store.duplicateIcon("set-001", base, at(0));
        ADD_FAILURE() << "no error";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::invalidArgument);
        EXPECT_NE(error.message().find(base + "-copy-10000"), std::string::npos) << error.message();
    }
    EXPECT_TRUE(hiddenEntries().empty());
}

TEST_F(IconCommandsTest, TheCopyIsIndependentAndWhole) {
    Icon source = put("rocket", "Rocket");
    test::writeFile(setDir() / "rocket/raw.png", "raw bytes");
    IconSnapshot copy = store.duplicateIcon("set-001", "rocket", at(1'800'000'000) + 750ms);
    Icon expected = source;
    expected.slug = "rocket-copy";
    expected.title = "Rocket copy";
    expected.created = at(1'800'000'000);
    expected.archived = false;
    expected.chat.clear();
    expected.chatHistory.clear();
    EXPECT_EQ(copy.icon, expected);
    EXPECT_EQ(store.readIcon("set-001", "rocket-copy").icon, expected);
    EXPECT_EQ(test::readFile(setDir() / "rocket-copy/icon.png"), "png of rocket");
    EXPECT_EQ(test::readFile(setDir() / "rocket-copy/raw.png"), "raw bytes");
    EXPECT_EQ(test::readFile(setDir() / "rocket-copy/builds/main/build.json"), "{\"built\": 1}");
    EXPECT_EQ(copy.stamp, FileStamp::of(setDir() / "rocket-copy/icon.png"));
    EXPECT_EQ(store.readIcon("set-001", "rocket").icon, source);
    EXPECT_TRUE(hiddenEntries().empty());
}

TEST_F(IconCommandsTest, ARunningBuildRefusesTheDuplicate) {
    put("rocket", "Rocket");
    fs::path lock = setDir() / "rocket/builds/main/.lock";
    {
        test::HeldLock build(lock, 3000);
        EXPECT_EQ(errorMessage([&] { store.duplicateIcon("set-001", "rocket", at(0)); }),
                  "The main build of set-001/rocket is running");
        auto results = store.duplicateIcons({{"set-001", "rocket"}}, at(0));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].message(), "The main build of set-001/rocket is running");
        EXPECT_TRUE(hiddenEntries().empty());
        EXPECT_FALSE(fs::exists(setDir() / "rocket-copy"));
    }
    // The refused duplicate keeps no lock of its own: a build can take the lock at once.
    int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    // A lock nobody holds, and a build folder without a lock file, do not block.
    fs::create_directories(setDir() / "rocket/builds/alt");
    EXPECT_EQ(store.duplicateIcon("set-001", "rocket", at(0)).icon.slug, "rocket-copy");
    // Another reader's shared lock does not block either.
    test::HeldLock reader(lock, 300, true);
    EXPECT_EQ(store.duplicateIcon("set-001", "rocket", at(0)).icon.slug, "rocket-copy-2");
}

TEST_F(IconCommandsTest, AnOtherDirectionsBuildAndTheLegacyFolderCount) {
    put("rocket", "Rocket");
    fs::remove_all(setDir() / "rocket/builds");
    fs::create_directories(setDir() / "rocket/build");
    fs::create_directories(setDir() / "rocket/builds/dusk");
    {
        test::HeldLock build(setDir() / "rocket/builds/dusk/.lock", 2500);
        EXPECT_EQ(errorMessage([&] { store.duplicateIcon("set-001", "rocket", at(0)); }),
                  "The dusk build of set-001/rocket is running");
    }
    {
        test::HeldLock build(setDir() / "rocket/build/.lock", 2500);
        EXPECT_EQ(errorMessage([&] { store.duplicateIcon("set-001", "rocket", at(0)); }),
                  "The main build of set-001/rocket is running");
    }
}

TEST_F(IconCommandsTest, AnUnopenableBuildLockIsNotReadAsIdle) {
    put("rocket", "Rocket");
    fs::create_directories(setDir() / "rocket/builds/main/.lock");
    try {
        store.duplicateIcon("set-001", "rocket", at(0));
        ADD_FAILURE() << "no error";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::io);
        EXPECT_EQ(error.message(), "Cannot open " + (setDir() / "rocket/builds/main/.lock").string() + " (Is a directory, errno 21)");
    }
    EXPECT_TRUE(hiddenEntries().empty());
    EXPECT_FALSE(fs::exists(setDir() / "rocket-copy"));
}

TEST_F(IconCommandsTest, DuplicateErrors) {
    EXPECT_EQ(errorMessage([&] { store.duplicateIcon("set-001", "nope", at(0)); }),
              "Icon set-001/nope not found at " + (setDir() / "nope/icon.json").string());
    EXPECT_EQ(errorMessage([&] { store.duplicateIcon("set-1", "a", at(0)); }),
              "\"set-1\" is not a set id (set-001, set-002, \u2026)");
    EXPECT_EQ(errorMessage([&] { store.duplicateIcon("set-001", "../x", at(0)); }),
              "icon slug \"../x\" is not valid: use a-z, 0-9 and -, no leading hyphen, at most 64 characters");
}

TEST_F(IconCommandsTest, BatchDeleteAnswersInInputOrder) {
    put("a", "A");
    put("b", "B");
    auto results = store.deleteIcons({{"set-001", "missing"}, {"set-001", "a"}, {"set-001", "b"}});
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(results[0].ok());
    EXPECT_EQ(results[0].message(), "Icon set-001/missing not found");
    EXPECT_EQ(results[0].storeError()->kind(), StoreError::Kind::notFound);
    EXPECT_TRUE(results[1].ok());
    EXPECT_TRUE(results[2].ok());
    EXPECT_FALSE(fs::exists(setDir() / "a"));
    EXPECT_FALSE(fs::exists(setDir() / "b"));
    EXPECT_TRUE(hiddenEntries().empty());
    EXPECT_TRUE(store.deleteIcons({}).empty());
}

TEST_F(IconCommandsTest, BatchFlagsSetEveryGoodPair) {
    put("a", "A");
    put("b", "B");
    auto results = store.setFavorite({{"set-001", "a"}, {"set-001", "Bad"}, {"set-001", "b"}}, false);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].ok());
    EXPECT_FALSE(results[0].value().icon.favorite);
    EXPECT_EQ(results[1].message(),
              "icon slug \"Bad\" is not valid: use a-z, 0-9 and -, no leading hyphen, at most 64 characters");
    EXPECT_TRUE(results[2].ok());
    EXPECT_FALSE(store.readIcon("set-001", "a").icon.favorite);
    EXPECT_FALSE(store.readIcon("set-001", "b").icon.favorite);

    auto archived = store.setArchived({{"set-001", "b"}, {"set-009", "a"}}, false);
    EXPECT_TRUE(archived[0].ok());
    EXPECT_EQ(archived[1].message(),
              "Icon set-009/a not found at " + (store.setDir("set-009") / "a/icon.json").string());
    IconSnapshot single = store.setArchived("set-001", "a", false);
    EXPECT_FALSE(single.icon.archived);
    EXPECT_TRUE(store.readIcon("set-001", "a").icon.chat.size() == 1); // nothing else changed
}

TEST_F(IconCommandsTest, IconChatKeepsHistory) {
    put("a", "A");
    IconSnapshot set = store.setIconChat("set-001", "a", "codex", "t-9");
    EXPECT_EQ(set.icon.chat, (std::map<std::string, std::string>{{"claude", "s-2"}, {"codex", "t-9"}}));
    EXPECT_EQ(set.icon.chatHistory.at("codex"), (std::vector<std::string>{"t-9"}));
    IconSnapshot cleared = store.setIconChat("set-001", "a", "claude", std::nullopt);
    EXPECT_EQ(cleared.icon.chat, (std::map<std::string, std::string>{{"codex", "t-9"}}));
    EXPECT_EQ(cleared.icon.chatHistory.at("claude"), (std::vector<std::string>{"s-1", "s-2"}));
    EXPECT_EQ(store.readIcon("set-001", "a").icon, cleared.icon);
}

TEST_F(IconCommandsTest, DeleteOfAMissingIcon) {
    EXPECT_EQ(errorMessage([&] { store.deleteIcon("set-001", "gone"); }), "Icon set-001/gone not found");
    test::writeFile(setDir() / "file", "x");
    EXPECT_EQ(errorMessage([&] { store.deleteIcon("set-001", "file"); }), "Icon set-001/file not found");
}
