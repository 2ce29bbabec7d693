/*
 * Covers the writing of an icon package, its icon.json and the Assets folder, and the reading of
 * its layers back as paths. Writing stages a complete folder and swaps it in, so a package is
 * either replaced as a whole or left as it was. Reading is lenient at the level of a single layer
 * but gives nothing when the document's basic shape is wrong. The layers come back in the
 * document's order, which is the reverse of the order they were passed in.
 */
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "core/Build/IconPackage.hpp"
#include "core/Base/StoreError.hpp"

using namespace korvanta;
namespace fs = std::filesystem;
using Only = LayerPlan::Layer::Only;
using json = nlohmann::json;

namespace {

// The first flag stands for a tinted image and the second for a dark one. A therefore needs one
// asset, B needs B.png and B-dark.png, and C needs three.
std::vector<IconPackage::Layer> abc() {
    return {{"A", false, false, std::nullopt}, {"B", false, true, Only::light}, {"C", true, true, Only::dark}};
}

// Source images for every asset the document of abc() names.
std::map<std::string, fs::path> assetsFor(const test::TempDir& dir, const std::vector<std::string>& names) {
    std::map<std::string, fs::path> assets;
    for (const auto& name : names) {
        fs::path source = dir / "src" / name;
        // The content repeats the asset's name, so a test can tell which source ended up in the
        // package.
        test::writeFile(source, "png " + name);
        assets[name] = source;
    }
    return assets;
}

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(IconPackageTest, AssetNames) {
    // The tinted flag wins when both are set: the result is the mono name, not the dark one.
    EXPECT_EQ(IconPackage::assetName("sun", true, true), "sun-mono.png");
    EXPECT_EQ(IconPackage::assetName("sun", false, true), "sun-dark.png");
    EXPECT_EQ(IconPackage::assetName("sun", true, false), "sun-mono.png");
    EXPECT_EQ(IconPackage::assetName("sun", false, false), "sun.png");
}

TEST(IconPackageTest, DocumentMatchesTheGoldenFile) {
    json golden = json::parse(test::readFile(test::fixturePath("Build/icon-abc.json")));
    // Both sides are compared as parsed JSON, so spacing and the order of keys do not matter here.
    EXPECT_EQ(IconPackage::document(abc(), "ground-mono.png"), golden);

    // A layer with variants lists its images as specialisations, and the entry without an
    // appearance is the default. The plain image-name key is then left out.
    json hero = IconPackage::document({{"sun", true, false, std::nullopt}}, "t.png");
    EXPECT_EQ(hero["groups"][0]["layers"][0]["image-name-specializations"],
              json::parse(R"([{"value":"sun.png"},{"appearance":"tinted","value":"sun-mono.png"}])"));
    EXPECT_FALSE(hero["groups"][0]["layers"][0].contains("image-name"));

    // Without layers the subject group still exists, with an empty array, and the ground remains
    // the second group.
    json empty = IconPackage::document({}, "t.png");
    EXPECT_EQ(empty["groups"].size(), 2u);
    EXPECT_EQ(empty["groups"][0]["layers"], json::array());
    EXPECT_EQ(empty["groups"][1]["name"], "ground");
}

TEST(IconPackageTest, WritesAndReadsBackInDocumentOrderWithOnly) {
    test::TempDir dir;
    fs::path package = dir / "build/out/App.icon";
    auto assets = assetsFor(dir, {"A.png", "B.png", "B-dark.png", "C.png", "C-dark.png", "C-mono.png", "ground.png",
                                  "ground-dark.png"});
    // The writer copies what it is given; the tinted ground's name here holds a "/".
    IconPackage::write(package, abc(), assets, "mono/ground.png");

    std::string text = test::readFile(package / "icon.json");
    // Searches the raw text, because parsing would turn the escaped slash back into a plain one
    // and hide the difference.
    EXPECT_NE(text.find(R"("mono\/ground.png")"), std::string::npos) << "slashes are escaped in icon.json";
    EXPECT_EQ(test::readFile(package / "Assets/C-mono.png"), "png C-mono.png");
    EXPECT_EQ(listing(dir / "build/out"), std::vector<std::string>{"App.icon"}) << "no staged folder is left";

    // The second argument is the base that paths are made relative to: dir/build is cut off, which
    // leaves out/App.icon/Assets/ in front of the image names.
    auto contents = IconPackage::layers(package, dir / "build");
    ASSERT_TRUE(contents);
    std::string p = "out/App.icon/Assets/";
    // A, B, C went in and C, B, A come out. The optional images are set only where the layer's
    // flags asked for them.
    std::vector<BuildLayer> expected = {
        {"C", p + "C.png", p + "C-dark.png", p + "C-mono.png", "dark"},
        {"B", p + "B.png", p + "B-dark.png", std::nullopt, "light"},
        {"A", p + "A.png", std::nullopt, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(contents->layers, expected);
    EXPECT_EQ(contents->ground,
              (BuildLayer{"ground", p + "ground.png", p + "ground-dark.png", p + "mono/ground.png", std::nullopt}));

    // Outside the base, the paths are absolute.
    auto outside = IconPackage::layers(package, dir / "elsewhere");
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->layers.back().image, (dir / "build/out/App.icon/Assets/A.png").string());
}

TEST(IconPackageTest, RewritingReplacesTheWholePackage) {
    test::TempDir dir;
    fs::path package = dir / "App.icon";
    // stale.png belongs to no layer but is copied all the same, since the writer takes the whole
    // map. It must be gone after the second write, which shows that the Assets folder is replaced
    // and not merged into.
    IconPackage::write(package, abc(), assetsFor(dir, {"A.png", "stale.png"}), "g.png");
    IconPackage::write(package, {{"A", false, false, std::nullopt}}, assetsFor(dir, {"A.png"}), "g.png");
    EXPECT_EQ(listing(package / "Assets"), std::vector<std::string>{"A.png"});
    EXPECT_EQ(IconPackage::layers(package, dir.path())->layers.size(), 1u);
}

TEST(IconPackageTest, AFailedWriteKeepsThePreviousPackage) {
    test::TempDir dir;
    fs::path package = dir / "out/App.icon";
    IconPackage::write(package, abc(), assetsFor(dir, {"A.png"}), "g.png");
    std::string before = test::readFile(package / "icon.json");

    auto assets = assetsFor(dir, {"A.png"});
    // The source does not exist, so copying it fails. That has to happen before the swap, while
    // the old package still stands untouched.
    assets["B.png"] = dir / "src/missing.png";
    EXPECT_THROW(IconPackage::write(package, {{"A", false, false, std::nullopt}}, assets, "g.png"), StoreError);
    EXPECT_EQ(test::readFile(package / "icon.json"), before);
    EXPECT_EQ(listing(package / "Assets"), std::vector<std::string>{"A.png"});
    EXPECT_EQ(listing(dir / "out"), std::vector<std::string>{"App.icon"}) << "the staged folder is removed";
}

TEST(IconPackageTest, ReadingIsTolerantOfOddDocuments) {
    // "P/" is put in front of the image names that are read, so the expected paths below all begin
    // with it.
    auto read = [](const std::string& text) { return IconPackage::documentLayers(text, "P/"); };
    // The name is inserted as raw JSON, so callers pass it with its quotes, as in "subject".
    auto group = [](const std::string& name, const std::string& layers) {
        return R"({"groups":[{"name":)" + name + R"(,"layers":[)" + layers + "]}]}";
    };
    // Whole documents that give nothing, and an empty one.
    EXPECT_FALSE(read("not json"));
    EXPECT_FALSE(read("[1,2]"));
    EXPECT_FALSE(read(R"({"layers":[]})"));
    // One entry that is not an object spoils the whole list of groups, even though the other is
    // well formed.
    EXPECT_FALSE(read(R"({"groups":[{"name":"a"},3]})"));
    EXPECT_FALSE(read(R"({"groups":{}})"));
    // An empty list of groups is a valid document without ground or layers, unlike a missing list,
    // which gives nothing at all.
    auto empty = read(R"({"groups":[]})");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->ground);
    EXPECT_TRUE(empty->layers.empty());

    // An empty expectation means that the layer is dropped while the document still reads. A
    // default entry among the specialisations wins over image-name, so b.png replaces a.png. A
    // lone dark entry without a value leaves image-name in force, but an entry with neither
    // appearance nor value costs the layer its image, and it is dropped.
    struct Case {
        std::string layer;
        std::optional<BuildLayer> read;
    } cases[] = {
        {R"({"image-name":"a.png"})", std::nullopt},                                   // no name
        {R"({"name":5,"image-name":"a.png"})", std::nullopt},
        {R"({"name":"a"})", std::nullopt},                                             // no image
        {R"({"name":"a","image-name":"a.png"})", BuildLayer{"a", "P/a.png"}},
        {R"({"name":"a","image-name":"a.png","image-name-specializations":[{"value":"b.png"},{"appearance":"dark","value":"d.png"},{"appearance":"tinted","value":"t.png"},{"appearance":"other","value":"o.png"}]})",
         BuildLayer{"a", "P/b.png", "P/d.png", "P/t.png"}},
        // A non-string value spoils the specialisations: the image-name stays, or the layer goes.
        {R"({"name":"a","image-name":"a.png","image-name-specializations":[{"value":"b.png"},{"appearance":"dark","value":3}]})",
         BuildLayer{"a", "P/a.png"}},
        {R"({"name":"a","image-name-specializations":[{"value":1}]})", std::nullopt},
        {R"({"name":"a","image-name-specializations":[{"appearance":"dark"}],"image-name":"a.png"})", BuildLayer{"a", "P/a.png"}},
        {R"({"name":"a","image-name":"a.png","image-name-specializations":[{"appearance":"dark"}]})", BuildLayer{"a", "P/a.png"}},
        {R"({"name":"a","image-name":"a.png","image-name-specializations":[{"x":"y"}]})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto contents = read(group(R"("subject")", c.layer));
        ASSERT_TRUE(contents) << c.layer;
        if (c.read) {
            ASSERT_EQ(contents->layers.size(), 1u) << c.layer;
            EXPECT_EQ(contents->layers[0], *c.read) << c.layer;
        } else {
            EXPECT_TRUE(contents->layers.empty()) << c.layer;
        }
    }

    // The visibility table: hidden-light, then the "dark" entry.
    struct Visibility {
        std::string entries;
        std::optional<std::string> only;
    } visibility[] = {
        {"", std::nullopt},
        {R"({"value":true})", "dark"},
        {R"({"value":false},{"appearance":"dark","value":false})", std::nullopt},
        {R"({"value":false},{"appearance":"dark","value":true})", "light"},
        {R"({"value":true},{"appearance":"dark","value":false})", "dark"},
        {R"({"value":true},{"appearance":"dark","value":true})", std::nullopt},
        {R"({"appearance":7,"value":true})", "dark"},                       // a non-text appearance counts as light
        {R"({"appearance":"dark","value":1})", std::nullopt},                // a non-boolean value is ignored
        {R"({"appearance":"dark","value":true},{"appearance":"dark","value":false})", std::nullopt},
        {R"({"appearance":"tinted","value":true})", std::nullopt},
    };
    for (const auto& v : visibility) {
        auto contents = read(group(R"("subject")", R"({"name":"a","image-name":"a.png","hidden-specializations":[)" +
                                                       v.entries + "]}"));
        ASSERT_EQ(contents->layers.size(), 1u) << v.entries;
        EXPECT_EQ(contents->layers[0].only, v.only) << v.entries;
    }
    // The first entry alone would give "dark". The 2 beside it is no object, so the whole list is
    // ignored and no limit remains.
    auto spoiled = read(group(R"("subject")", R"({"name":"a","image-name":"a.png","hidden-specializations":[{"value":true},2]})"));
    EXPECT_EQ(spoiled->layers[0].only, std::nullopt);

    // Groups: the group's own name decides; the last ground wins; other groups add layers.
    auto groups = read(R"({"groups":[
        {"name":"ground","layers":[{"name":"g1","image-name":"g1.png"}]},
        {"name":"Ground","layers":[{"name":"ground","image-name":"x.png"}]},
        {"name":"ground","layers":[{"name":"g2","image-name":"g2.png"}]},
        {"name":"extra","layers":"none"},
        {"layers":[{"name":"y","image-name":"y.png"},{"image-name":"skip.png"}]}]})");
    ASSERT_TRUE(groups);
    // Two groups are named "ground", and the later one replaces g1 with g2.
    EXPECT_EQ(groups->ground, (BuildLayer{"g2", "P/g2.png"}));
    // One layer comes from "Ground", whose capital letter makes it an ordinary group, and one from
    // the group without a name. The "extra" group has text in place of its layers and adds none,
    // and the layer without a name is skipped.
    ASSERT_EQ(groups->layers.size(), 2u);
    EXPECT_EQ(groups->layers[0].name, "ground");
    EXPECT_EQ(groups->layers[1].name, "y");
}

TEST(IconPackageTest, MissingDocumentReadsAsNothing) {
    test::TempDir dir;
    EXPECT_FALSE(IconPackage::layers(dir / "none.icon", dir.path()));
    // Creates icon.json itself as a folder, so the path exists but cannot be read as a file.
    fs::create_directories(dir / "folder.icon/icon.json");
    EXPECT_FALSE(IconPackage::layers(dir / "folder.icon", dir.path()));
}

TEST(IconPackageTest, RelativePaths) {
    // The "./" is resolved before the base is cut off, and so is the ".." in the next case, where
    // the base also ends in a slash.
    EXPECT_EQ(IconPackage::relative("/a/b/out/./x.icon", "/a/b"), "out/x.icon");
    EXPECT_EQ(IconPackage::relative("/a/b/../c/x.icon", "/a/c/"), "x.icon");
    // Whole path components are compared: "/a/bc" begins with the characters of "/a/b" but does
    // not lie inside it, so the path stays absolute.
    EXPECT_EQ(IconPackage::relative("/a/bc/x.icon", "/a/b"), "/a/bc/x.icon");
    // The base itself is returned unchanged and does not become an empty path.
    EXPECT_EQ(IconPackage::relative("/a/b", "/a/b"), "/a/b");
}
