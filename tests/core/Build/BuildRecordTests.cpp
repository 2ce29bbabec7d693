/*
 * Checks how BuildRecord is written to JSON, read back and merged with an earlier record, and the
 * file digest it uses for the pick. A record comes in two shapes: a plain one with six keys, and
 * one with products, described by a Made value, with fourteen. The schema field decides which
 * shape is written. Golden files fix the exact bytes, so a change to key order or formatting fails
 * here even when the values still read back.
 */
#include <gtest/gtest.h>

#include <set>

#include "TestSupport.hpp"
#include "core/Build/BuildRecord.hpp"
#include "core/Build/FileDigest.hpp"
#include "core/Base/StoreError.hpp"

using namespace korvanta;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// Dereferences the optional unchecked, so it is only for seconds that make a valid date.
Date at(double seconds) { return *StateCoding::dateFromSeconds(seconds); }

// 2026-03-01T12:00:10Z
constexpr double march1 = 1772366410;

// The 700 milliseconds are there to be dropped: the constructor cuts the time to whole seconds.
BuildRecord plainRecord() { return BuildRecord("icon.png", "0.8.9", "layers", {"preview", "pack"}, std::nullopt, at(march1) + std::chrono::milliseconds(700)); }

// Products for the larger shape. The sun has a dark copy and no mono copy, and ray has only its
// image, so the golden file also covers values that are absent.
BuildRecord::Made made() {
    BuildRecord::Made made;
    made.round = 3;
    made.package = "out/Sun.icon";
    made.renders = {{"Default", "out/renders/Default.png"}};
    made.layers = {BuildLayer{"sun", "out/Sun.icon/Assets/sun.png", "out/Sun.icon/Assets/sun-dark.png", std::nullopt, "light"},
                   BuildLayer{"ray", "out/Sun.icon/Assets/ray.png"}};
    return made;
}

// Collects the keys into a set, so that a comparison checks which keys there are and not their
// order.
std::set<std::string> keys(const nlohmann::json& object) {
    std::set<std::string> names;
    for (const auto& [key, value] : object.items()) {
        names.insert(key);
    }
    return names;
}

} // namespace

TEST(BuildRecordTest, WithoutProductsWritesTheSixKeysOfTheGoldenFile) {
    BuildRecord record = plainRecord();
    EXPECT_EQ(record.built, at(march1));
    EXPECT_EQ(record.encoded(), test::readFile(test::fixturePath("Build/build-plain.json")));
    EXPECT_EQ(keys(record.toJSON()), (std::set<std::string>{"built", "engine", "failed", "korvanta", "pick", "stages"}));
    auto back = BuildRecord::decoded(record.encoded());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, record);
    // The optional fields stay unset after reading, so a plain record does not turn into one with
    // products on its way through the file.
    EXPECT_FALSE(back->schema);
    EXPECT_FALSE(back->layers);
}

TEST(BuildRecordTest, WithProductsWritesAllFourteenKeysWithNulls) {
    BuildRecord record("icon.png", "0.8.9", "layers", {"preview", "pack"}, std::nullopt, at(march1), made());
    EXPECT_EQ(record.schema, 1);
    EXPECT_EQ(record.encoded(), test::readFile(test::fixturePath("Build/build-products.json")));
    // Absent values are written as null and their keys stay, so the count is 14 although some of
    // the products are not set.
    EXPECT_EQ(keys(record.toJSON()).size(), 14u);
    auto back = BuildRecord::decoded(record.encoded());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, record);
}

TEST(BuildRecordTest, ASchemaRemovedAfterConstructionDropsEveryProductKey) {
    // The other product fields still hold their values here. Clearing schema alone must bring the
    // output back to the six plain keys.
    BuildRecord record("icon.png", "0.8.9", "layers", {}, std::string("boom"), at(march1), made());
    record.schema.reset();
    auto json = record.toJSON();
    EXPECT_EQ(keys(json), (std::set<std::string>{"built", "engine", "failed", "korvanta", "pick", "stages"}));
    EXPECT_EQ(json["failed"], "boom");
}

TEST(BuildRecordTest, DecodingIsTolerantOfExtrasAndStrictOnRequiredKeys) {
    // Holds every required key but engine, so a case can add it or leave it out. For host,
    // 2147483648 is one more than a signed 32-bit number can hold, while -5 fits and is read.
    std::string base = R"("pick":"p","korvanta":"k","stages":[],"built":"2026-03-01T12:00:10.250Z")";
    struct Case {
        std::string body;
        bool reads;
    } cases[] = {
        {"{" + base + R"(,"engine":"e","extra":[1,2]})", true},
        {"{" + base + "}", false},                                     // no engine
        {"{" + base + R"(,"engine":"e","schema":7})", true},
        {"{" + base + R"(,"engine":"e","host":2147483648})", false},   // host beyond 32 bits
        {"{" + base + R"(,"engine":"e","host":-5})", true},
        {"{" + base + R"(,"engine":"e","failed":7})", false},
        {"{" + base + R"(,"engine":"e","layers":[{"name":"a"}]})", false}, // layer without image
        {"{" + base + R"(,"engine":"e","layers":[{"name":"a","image":"a.png"}]})", true},
        {R"({"pick":"p","korvanta":"k","stages":[],"built":"yesterday","engine":"e"})", false},
        {"[]", false},
        {"{", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildRecord::decoded(c.body).has_value(), c.reads) << c.body;
    }
    auto seven = BuildRecord::decoded("{" + base + R"(,"engine":"e","schema":7})");
    // A schema number other than 1 is read and kept as it stands; BuildRun, by contrast, refuses
    // 2.
    EXPECT_EQ(seven->schema, 7);
    auto fraction = BuildRecord::decoded("{" + base + R"(,"engine":"e"})");
    // Reading keeps the fraction of a second that the constructor would cut off, so .250 comes
    // back as 250 milliseconds.
    EXPECT_EQ(fraction->built, at(march1) + std::chrono::milliseconds(250));
    auto layer = BuildRecord::decoded("{" + base + R"(,"engine":"e","layers":[{"name":"a","image":"a.png"}]})");
    EXPECT_EQ(layer->layers->front(), (BuildLayer{"a", "a.png"}));
}

TEST(BuildRecordTest, KeepMadeTakesOverProductsOnlyFromARecordThatHasThem) {
    BuildRecord earlier("old.png", "0.8.8", "old", {"pack"}, std::nullopt, at(march1 - 60), made());
    earlier.host = 77;

    BuildRecord unchanged = plainRecord();
    // The earlier record has no products, so there is nothing to take over and the record stays as
    // it was.
    unchanged.keepMade(plainRecord());
    EXPECT_EQ(unchanged, plainRecord());

    BuildRecord::Made own;
    // Products of its own that must lose: round 9 gives way to the earlier 3 and Other.icon to
    // Sun.icon. The pick, the failure and the time stay those of the later record, as they
    // describe the later call.
    own.round = 9;
    own.package = "out/Other.icon";
    BuildRecord later("icon.png", "0.8.9", "layers", {"preview"}, std::string("fit failed"), at(march1), own);
    later.keepMade(earlier);
    EXPECT_EQ(later.host, 77);
    EXPECT_EQ(later.round, 3);
    EXPECT_EQ(later.package, "out/Sun.icon");
    EXPECT_EQ(later.layers, earlier.layers);
    EXPECT_EQ(later.pick, "icon.png");
    EXPECT_EQ(later.failed, "fit failed");
    EXPECT_EQ(later.built, at(march1));
}

TEST(BuildRecordTest, Sha256ReadsInChunksAndReportsAMissingFile) {
    test::TempDir dir;
    test::writeFile(dir / "empty", "");
    // The digest of no bytes at all. An empty file must give this value and not an error.
    EXPECT_EQ(sha256Hex(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Exactly one chunk, and one byte more than a chunk.
    std::string mebibyte(1 << 20, 'a');
    test::writeFile(dir / "one", mebibyte);
    test::writeFile(dir / "more", mebibyte + "a");
    EXPECT_EQ(BuildRecord::sha256(dir / "one"), "9bc1b2a288b26af7257a36277ae3816a7d4f16e89c1e7e77d0a5c48bad62b360");
    // The two files agree in their first 1048576 bytes, so a reader that stopped after one chunk
    // would give both the same digest.
    EXPECT_NE(sha256Hex(dir / "one"), sha256Hex(dir / "more"));
    try {
        sha256Hex(dir / "missing");
        // Reached only if nothing was thrown; without it a missing file that raised no error would
        // pass unnoticed.
        FAIL() << "no error";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.message(), "Cannot open " + (dir / "missing").string() + " (No such file or directory, errno 2)");
    }
}
