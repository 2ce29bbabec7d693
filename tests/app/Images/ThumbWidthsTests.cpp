/*
 * Checks the list of thumbnail widths a project keeps as text, one number a line with the latest
 * first: parsing, printing and reordering on plain values, then the stored file. The file tests
 * give one folder and one writer to ThumbWidths objects that each stand for a run of the program.
 * A note reaches the file through the writer's queue, so waitIdle has to come before the file is
 * read.
 */
#include "app/Images/ThumbWidths.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/Images/ThumbFolder.hpp"
#include "app/Images/ThumbWidthsText.hpp"
#include "app/Images/ThumbWriter.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

TEST(ThumbWidthsText, ReadsLenientlyKeepingOrderAndRepeats) {
    struct Case {
        std::string text;
        std::vector<int> widths;
    };
    // 1 and 1254 are kept while 0 and 1255 are dropped, so those are the bounds. One leading plus
    // is allowed, but a carriage return, a space or 0x spoils its line, which leaves only 128 in
    // the fourth case.
    for (const Case& c : std::vector<Case>{
             {"0\n1255\n-4\nwide\n\n640\n", {640}},
             {"256\n448\n256\n", {256, 448, 256}},
             {"+320\n1\n1254", {320, 1, 1254}},
             {"64\r\n128\n 256\n512 \n0x40\n", {128}},
             {"", {}},
             {"99999999999999999999\n+-5\n--5\n12.5\n", {}}}) {
        EXPECT_EQ(ThumbWidthsText::parse(c.text), c.widths) << c.text;
    }
    EXPECT_EQ(ThumbWidthsText::text({256, 64}), "256\n64\n");
    EXPECT_EQ(ThumbWidthsText::text({}), "");
}

TEST(ThumbWidthsText, ANotedWidthGoesFirstAndTheListKeepsTwelve) {
    struct Case {
        int width;
        std::vector<int> old;
        std::vector<int> noted;
    };
    const std::vector<int> twelve{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Noting 448 moves it from the middle to the front, and noting 64 folds both old copies into
    // one. With twelve widths held, 13 pushes out 12, the last.
    for (const Case& c : std::vector<Case>{{256, {}, {256}},
                                           {448, {256, 448, 64}, {448, 256, 64}},
                                           {64, {64, 64}, {64}},
                                           {13, twelve, {13, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}}) {
        EXPECT_EQ(ThumbWidthsText::noted(c.width, c.old), c.noted) << c.width;
    }
}

class ThumbWidthsFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store.create()); }
    std::string file() const { return test::readFile(store.stateRoot() / ".cache/thumbs/widths"); }

    // The order matters: store is built from dir, and folder from store.
    test::TempDir dir;
    ProjectStore store{dir.path() / "app"};
    std::shared_ptr<ThumbFolder> folder = std::make_shared<ThumbFolder>(store.stateRoot());
    ThumbWriter writer;
};

TEST_F(ThumbWidthsFile, EachWidthUpdatesTheFileOncePerRun) {
    ThumbWidths widths(folder, writer);
    widths.note(256);
    writer.waitIdle();
    EXPECT_EQ(file(), "256\n");
    // Once noted, a width writes nothing more: an edit made meanwhile stays.
    test::writeFile(store.stateRoot() / ".cache/thumbs/widths", "640\n");
    widths.note(256);
    writer.waitIdle();
    EXPECT_EQ(file(), "640\n");
    // The write starts from the file as it now is: 640, put there by hand, stays behind 448, and
    // 256 does not return.
    widths.note(448);
    writer.waitIdle();
    EXPECT_EQ(file(), "448\n640\n");
    EXPECT_EQ(widths.seen(), (std::set<int>{256, 448}));

    // A width in the file but new to this run moves to the front.
    ThumbWidths next(folder, writer);
    next.note(640);
    writer.waitIdle();
    EXPECT_EQ(file(), "640\n448\n");
    EXPECT_EQ(ThumbWidths::read(*folder), (std::vector<int>{640, 448}));
    for (const auto& entry : fs::directory_iterator(store.stateRoot() / ".cache/thumbs")) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp"));
    }
}

TEST_F(ThumbWidthsFile, AnUnreadableFileCountsAsEmpty) {
    fs::create_directories(store.stateRoot() / ".cache/thumbs");
    // The literal is split because \xfe256 would be read as one long hex escape.
    for (const std::string& text : {std::string("\xff\xfe" "256\n"), std::string(5000, '1')}) {
        test::writeFile(store.stateRoot() / ".cache/thumbs/widths", text);
        EXPECT_TRUE(ThumbWidths::read(*folder).empty());
    }
    fs::remove(store.stateRoot() / ".cache/thumbs/widths");
    fs::create_directory(store.stateRoot() / ".cache/thumbs/widths");
    EXPECT_TRUE(ThumbWidths::read(*folder).empty());
    ThumbWidths widths(folder, writer);
    widths.note(128);
    writer.waitIdle();
    EXPECT_TRUE(fs::is_directory(store.stateRoot() / ".cache/thumbs/widths")) << "a folder in the way stays";
}

} // namespace
} // namespace korvanta::app
