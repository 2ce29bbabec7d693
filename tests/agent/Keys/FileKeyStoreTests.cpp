#include "agent/Keys/FileKeyStore.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.hpp"
#include "agent/Keys/KeyStoreError.hpp"

namespace korvanta::agent {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileKeyStore, FirstSaveMakesAPrivateFolderAndFile) {
    test::TempDir dir;
    fs::path file = dir / "support/Korvanta/dev-image-keys.json";
    FileKeyStore store(file);

    EXPECT_TRUE(store.masks().empty());
    EXPECT_EQ(store.key(ImageProvider::openai), std::nullopt);
    EXPECT_FALSE(fs::exists(file.parent_path())) << "reading creates nothing";

    store.save("sk-proj-abcdefghijklmnopqrstuvwxyz", ImageProvider::openai);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{"dev-image-keys.json"}) << "no temporary left";

    store.save("or-key-0123456789abcdefghij", ImageProvider::openrouter);
    store.save("sk-proj-replaced-0123456789xyz", ImageProvider::openai);
    EXPECT_EQ(store.key(ImageProvider::openai), "sk-proj-replaced-0123456789xyz");
    EXPECT_EQ(store.key(ImageProvider::custom), std::nullopt);
    EXPECT_EQ(store.masks(), (std::map<ImageProvider, std::string>{{ImageProvider::openai, "sk-\u20269xyz"},
                                                                   {ImageProvider::openrouter, "or-\u2026ghij"}}));
    auto written = nlohmann::json::parse(test::readFile(file));
    EXPECT_EQ(written["openai"], (nlohmann::json{{"key", "sk-proj-replaced-0123456789xyz"}, {"mask", "sk-\u20269xyz"}}));
    EXPECT_EQ(test::readFile(file).find('\n'), std::string::npos) << "compact";

    store.deleteKey(ImageProvider::openai);
    store.deleteKey(ImageProvider::openai);
    EXPECT_EQ(store.key(ImageProvider::openai), std::nullopt);
    EXPECT_EQ(store.masks().size(), 1u);
}

TEST(FileKeyStore, DeletingFromNoFileWritesAnEmptyObject) {
    test::TempDir dir;
    FileKeyStore store(dir / "keys/dev-image-keys.json");
    store.deleteKey(ImageProvider::openrouter);
    EXPECT_EQ(test::readFile(dir / "keys/dev-image-keys.json"), "{}");
}

TEST(FileKeyStore, KeepsMembersItDoesNotKnow) {
    test::TempDir dir;
    fs::path file = dir / "dev-image-keys.json";
    test::writeFile(file, R"({"zeta":{"key":"zz","mask":"m","note":"kept"},"openai":{"key":"a","mask":"b"}})");
    FileKeyStore store(file);
    EXPECT_EQ(store.masks(), (std::map<ImageProvider, std::string>{{ImageProvider::openai, "b"}}));
    store.save("another-key", ImageProvider::custom);
    auto written = nlohmann::json::parse(test::readFile(file));
    EXPECT_EQ(written["zeta"], (nlohmann::json{{"key", "zz"}, {"mask", "m"}, {"note", "kept"}}));
    EXPECT_EQ(written["custom"]["key"], "another-key");
    EXPECT_EQ(written["openai"]["key"], "a");
}

TEST(FileKeyStore, ADamagedFileFailsEveryOperationAndStaysUntouched) {
    const std::string contents[] = {
        "not json",
        R"({"openai":{"key":"sk-abc","mask":"m"})",  // cut short
        "[]",
        R"({"openai":"sk-abc"})",
        R"({"openai":{"key":"sk-abc"}})",
        R"({"openai":{"key":7,"mask":"m"}})",
        R"({"someone":{"mask":"m"}})",
        "",
    };
    for (const auto& text : contents) {
        test::TempDir dir;
        fs::path file = dir / "dev-image-keys.json";
        test::writeFile(file, text);
        FileKeyStore store(file);
        EXPECT_THROW(store.key(ImageProvider::openai), KeyStoreError) << text;
        EXPECT_THROW(store.masks(), KeyStoreError) << text;
        EXPECT_THROW(store.save("sk-new-0123456789012345", ImageProvider::openai), KeyStoreError) << text;
        EXPECT_THROW(store.deleteKey(ImageProvider::openai), KeyStoreError) << text;
        EXPECT_EQ(test::readFile(file), text);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"dev-image-keys.json"});
        try {
            store.masks();
        } catch (const KeyStoreError& error) {
            EXPECT_NE(std::string(error.what()).find(file.string() + " is not a valid key file: "), std::string::npos)
                << error.what();
        }
    }
}

TEST(FileKeyStore, OnlyAMissingFileReadsAsEmpty) {
    // Each case puts something other than a key file where the file or its folder should be:
    // every operation fails and what was there stays.
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path&)> plant;  // returns the store's file
    };
    const Case cases[] = {
        {"a folder at the file's path",
         [](const fs::path& root) {
             fs::create_directories(root / "keys/dev-image-keys.json/inner");
             return root / "keys/dev-image-keys.json";
         }},
        {"a link at the file's path",
         [](const fs::path& root) {
             test::writeFile(root / "elsewhere.json", R"({"openai":{"key":"sk-x","mask":"m"}})");
             fs::create_directories(root / "keys");
             fs::create_symlink(root / "elsewhere.json", root / "keys/dev-image-keys.json");
             return root / "keys/dev-image-keys.json";
         }},
        {"a file where the folder should be",
         [](const fs::path& root) {
             test::writeFile(root / "keys", "a file");
             return root / "keys/dev-image-keys.json";
         }},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        fs::path file = c.plant(dir.path());
        FileKeyStore store(file);
        EXPECT_THROW(store.masks(), KeyStoreError) << c.name;
        EXPECT_THROW(store.key(ImageProvider::openai), KeyStoreError) << c.name;
        EXPECT_THROW(store.save("sk-new-0123456789012345", ImageProvider::openai), KeyStoreError) << c.name;
        EXPECT_THROW(store.deleteKey(ImageProvider::openai), KeyStoreError) << c.name;
    }
    test::TempDir dir;
    Case link = cases[1];
    FileKeyStore store(link.plant(dir.path()));
    EXPECT_THROW(store.save("sk-new-0123456789012345", ImageProvider::openai), KeyStoreError);
    EXPECT_EQ(test::readFile(dir / "elsewhere.json"), R"({"openai":{"key":"sk-x","mask":"m"}})");
    EXPECT_TRUE(fs::is_symlink(dir / "keys/dev-image-keys.json"));
}

TEST(FileKeyStore, RefusesAFolderThatIsALink) {
    test::TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_symlink(dir / "real", dir / "linked");
    FileKeyStore store(dir / "linked/dev-image-keys.json");
    EXPECT_THROW(store.save("sk-new-0123456789012345", ImageProvider::openai), KeyStoreError);
    EXPECT_TRUE(fs::is_empty(dir / "real"));
}

TEST(FileKeyStore, SavesFromManyThreadsAllLand) {
    test::TempDir dir;
    FileKeyStore store(dir / "dev-image-keys.json");
    std::vector<std::thread> threads;
    for (ImageProvider provider : allImageProviders) {
        threads.emplace_back([&store, provider] {
            for (int i = 0; i < 20; ++i) {
                store.save(rawValue(provider) + "-key-number-" + std::to_string(i), provider);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (ImageProvider provider : allImageProviders) {
        EXPECT_EQ(store.key(provider), rawValue(provider) + "-key-number-19");
    }
}

} // namespace
} // namespace korvanta::agent
