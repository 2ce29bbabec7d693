/*
 * Checks what storing a plan does to the plan.json already in a build folder. An equal plan leaves
 * the file alone, while a different one first sends the old file to rounds/plan-N.json. The
 * returned path names the round that received the earlier plan, and nullopt means nothing was
 * moved. Apart from the comparison table at the end, the cases work in a fresh temporary folder,
 * filled by earlier stores or by hand, and compare paths, bytes and folder listings. The failure
 * cases require the earlier plan to stay readable as plan.json.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Layers/PlanFile.hpp"
#include "core/Base/StoreError.hpp"
#include "TestSupport.hpp"

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

// None of the three plans ends in a line feed, so a test can see whether store added one. planA
// and planB differ only in the layer's name.
const std::string planA = R"({"ground": {"keep": "sky", "remove": "sun"}, "dark": "dim", "layers": [{"name": "a", "what": "w"}]})";
const std::string planB = R"({"ground": {"keep": "sky", "remove": "sun"}, "dark": "dim", "layers": [{"name": "b", "what": "w"}]})";
const std::string planC = R"({"ground": {"keep": "sea", "remove": "sun"}, "dark": "dim", "layers": [{"name": "c", "what": "w"}]})";

// A missing folder gives the same empty set as an empty one, so a test that cares must check
// existence separately. The listing isn't recursive: rounds counts as one name.
std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> result;
    if (!fs::exists(folder)) {
        return result;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        result.insert(entry.path().filename().string());
    }
    return result;
}

} // namespace

TEST(PlanFileStoreTest, FirstStoreAddsFinalLineFeed) {
    test::TempDir temp;
    // None of these folders exists yet, so store has to make the whole chain.
    const fs::path build = temp / "builds" / "default" / "b1";
    EXPECT_EQ(PlanFile::store(planA, build), std::nullopt);
    EXPECT_EQ(test::readFile(build / "plan.json"), planA + "\n");
    EXPECT_FALSE(fs::exists(build / "rounds"));
    // Comparing the exact set also catches a temporary file left behind.
    EXPECT_EQ(names(build), (std::set<std::string>{"plan.json"}));
}

TEST(PlanFileStoreTest, BytesEndingInLineFeedAreWrittenUnchanged) {
    test::TempDir temp;
    EXPECT_EQ(PlanFile::store(planA + "\n", temp.path()), std::nullopt);
    EXPECT_EQ(test::readFile(temp / "plan.json"), planA + "\n");
    // Empty input isn't refused. It lacks a final line feed like any other text, so the file
    // becomes that single byte.
    EXPECT_EQ(PlanFile::store("", temp / "empty"), std::nullopt);
    EXPECT_EQ(test::readFile(temp / "empty" / "plan.json"), "\n");
}

TEST(PlanFileStoreTest, SamePlanReorderedChangesNothing) {
    test::TempDir temp;
    PlanFile::store(planA, temp.path());
    struct stat before {};
    ASSERT_EQ(::stat((temp / "plan.json").c_str(), &before), 0);

    // Equal to planA by value, but with other spacing and with the keys reversed at each level.
    const std::string reordered =
        "{\n  \"layers\" : [ { \"what\" : \"w\", \"name\" : \"a\" } ],\n  \"dark\":\"dim\",\n"
        "  \"ground\": {\"remove\": \"sun\", \"keep\": \"sky\"}\n}";
    EXPECT_EQ(PlanFile::store(reordered, temp.path()), std::nullopt);

    struct stat after {};
    ASSERT_EQ(::stat((temp / "plan.json").c_str(), &after), 0);
    // Replacing the file by a rename would give a new inode even with equal bytes, so this shows
    // that nothing was swapped in. The byte check below covers a rewrite in place.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(test::readFile(temp / "plan.json"), planA + "\n");
    EXPECT_EQ(names(temp.path()), (std::set<std::string>{"plan.json"}));
}

TEST(PlanFileStoreTest, DifferentPlansBecomeRounds) {
    test::TempDir temp;
    EXPECT_EQ(PlanFile::store(planA, temp.path()), std::nullopt);
    EXPECT_EQ(PlanFile::store(planB, temp.path()), temp / "rounds" / "plan-1.json");
    EXPECT_EQ(PlanFile::store(planC, temp.path()), temp / "rounds" / "plan-2.json");
    // planA equals round 1, yet it is stored again: only the current plan, here planC, decides
    // whether there is a change.
    EXPECT_EQ(PlanFile::store(planA, temp.path()), temp / "rounds" / "plan-3.json");
    EXPECT_EQ(test::readFile(temp / "rounds" / "plan-1.json"), planA + "\n");
    EXPECT_EQ(test::readFile(temp / "rounds" / "plan-2.json"), planB + "\n");
    EXPECT_EQ(test::readFile(temp / "rounds" / "plan-3.json"), planC + "\n");
    EXPECT_EQ(test::readFile(temp / "plan.json"), planA + "\n");
    EXPECT_EQ(names(temp.path()), (std::set<std::string>{"plan.json", "rounds"}));
}

TEST(PlanFileStoreTest, NextRoundFollowsTheHighestNumber) {
    test::TempDir temp;
    test::writeFile(temp / "plan.json", planA);
    fs::create_directories(temp / "rounds");
    // Only plan-2 and plan-10 count as rounds, so the next is 11. Names with signs, no digits, a
    // further suffix or a number too large for 64 bits are passed over; reading plan-+30 as 30
    // would give 31. Comparing as text would also fail, since "2" sorts after "10".
    for (const char* name : {"plan-2.json", "plan-10.json", "plan-x.json", "notes.txt", "plan-.json",
                             "plan-+30.json", "plan--40.json", "plan-99999999999999999999.json", "plan-3.json.bak"}) {
        test::writeFile(temp / "rounds" / name, name);
    }
    EXPECT_EQ(PlanFile::store(planB, temp.path()), temp / "rounds" / "plan-11.json");
    // The hand-written file had no final line feed and gets none here: the move keeps the bytes as
    // they were.
    EXPECT_EQ(test::readFile(temp / "rounds" / "plan-11.json"), planA);
    EXPECT_EQ(test::readFile(temp / "rounds" / "plan-10.json"), "plan-10.json");
    EXPECT_EQ(test::readFile(temp / "plan.json"), planB + "\n");
}

TEST(PlanFileStoreTest, LeadingZerosReadAsNumbers) {
    test::TempDir temp;
    test::writeFile(temp / "plan.json", planA);
    fs::create_directories(temp / "rounds");
    test::writeFile(temp / "rounds" / "plan-007.json", "old");
    // 007 counts as 7, and the new name is written without padding.
    EXPECT_EQ(PlanFile::store(planB, temp.path()), temp / "rounds" / "plan-8.json");
}

TEST(PlanFileStoreTest, NonJSONPlanIsKeptLikeAnyOther) {
    test::TempDir temp;
    test::writeFile(temp / "plan.json", "not json at all");
    EXPECT_EQ(PlanFile::store(planA, temp.path()), temp / "rounds" / "plan-1.json");
    EXPECT_EQ(test::readFile(temp / "rounds" / "plan-1.json"), "not json at all");
    // The same non-JSON bytes stored twice add no round.
    EXPECT_EQ(PlanFile::store("oops", temp / "other"), std::nullopt);
    // The file now holds "oops" plus the added line feed, which must not count as a difference.
    EXPECT_EQ(PlanFile::store("oops", temp / "other"), std::nullopt);
    EXPECT_FALSE(fs::exists(temp / "other" / "rounds"));
}

TEST(PlanFileStoreTest, TakenRoundNameIsNeverOverwritten) {
    test::TempDir temp;
    test::writeFile(temp / "plan.json", planA);
    fs::create_directories(temp / "rounds");
    test::writeFile(temp / "rounds" / "plan-4.json", "round four");
    fs::create_directory(temp / "rounds" / "plan-5.json");
    // A dangling link still occupies its name, though fs::exists follows it and answers false.
    fs::create_symlink(temp / "nowhere", temp / "rounds" / "plan-6.json");

    // The last argument is only the first number to try. A file holds 4, a folder 5 and a link 6,
    // so the plan lands on 7.
    EXPECT_EQ(PlanFile::moveToRound(temp / "plan.json", temp / "rounds", 4), temp / "rounds" / "plan-7.json");
    EXPECT_EQ(test::readFile(temp / "rounds" / "plan-4.json"), "round four");
    EXPECT_TRUE(fs::is_directory(temp / "rounds" / "plan-5.json"));
    EXPECT_TRUE(fs::is_symlink(temp / "rounds" / "plan-6.json"));
    EXPECT_EQ(test::readFile(temp / "rounds" / "plan-7.json"), planA);
    EXPECT_FALSE(fs::exists(temp / "plan.json"));
}

TEST(PlanFileStoreTest, UsedUpRoundNumbersFailWithoutLoss) {
    test::TempDir temp;
    test::writeFile(temp / "plan.json", planA);
    fs::create_directories(temp / "rounds");
    // This is the largest signed 64-bit number, so adding one to find the next round would
    // overflow.
    test::writeFile(temp / "rounds" / "plan-9223372036854775807.json", "last");
    try {
        PlanFile::store(planB, temp.path());
        FAIL() << "stored";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::io);
    }
    EXPECT_EQ(test::readFile(temp / "plan.json"), planA);
    // The failure comes without a new round, a wrapped number or a moved plan.
    EXPECT_EQ(names(temp / "rounds"), (std::set<std::string>{"plan-9223372036854775807.json"}));
    EXPECT_EQ(names(temp.path()), (std::set<std::string>{"plan.json", "rounds"}));
}

TEST(PlanFileStoreTest, FailuresLeaveTheCurrentPlan) {
    test::TempDir temp;
    // The rounds folder cannot be made: a file is in its way.
    test::writeFile(temp / "plan.json", planA);
    test::writeFile(temp / "rounds", "in the way");
    EXPECT_THROW(PlanFile::store(planB, temp.path()), StoreError);
    EXPECT_EQ(test::readFile(temp / "plan.json"), planA);
    EXPECT_EQ(names(temp.path()), (std::set<std::string>{"plan.json", "rounds"}));

    // The build folder cannot be made.
    test::writeFile(temp / "file", "x");
    // A parent in this path is a regular file, so no folder can be made below it.
    EXPECT_THROW(PlanFile::store(planA, temp / "file" / "build"), StoreError);
}

TEST(PlanFileStoreTest, FailedWriteOfTheNewPlanLeavesThePreviousInPlace) {
    test::TempDir temp;
    test::writeFile(temp / "plan.json", planA);
    // Over 4096 bytes, well beyond the 1024 allowed below, while planA fits easily.
    const std::string big = R"({"ground": {"keep": ")" + std::string(4096, 's') +
                            R"(", "remove": "sun"}, "dark": "dim", "layers": [{"name": "a", "what": "w"}]})";
    {
        // Files of this process may grow to 1 KiB only: the new plan cannot be written whole.
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        // Only the soft limit is lowered, since an unprivileged process can raise it again up to
        // the unchanged hard limit.
        small.rlim_cur = 1024;
        // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it
        // lets the write fail with an error that store can report.
        auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        EXPECT_THROW(PlanFile::store(big, temp.path()), StoreError);
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldHandler);
    }
    EXPECT_EQ(test::readFile(temp / "plan.json"), planA);
    // The rounds folder was made but holds nothing, so the earlier plan exists once, as plan.json.
    EXPECT_TRUE(names(temp / "rounds").empty());
    EXPECT_EQ(names(temp.path()), (std::set<std::string>{"plan.json", "rounds"}));

    // Once the write can succeed, the same store goes through and keeps the earlier plan.
    EXPECT_EQ(PlanFile::store(big, temp.path()), temp / "rounds" / "plan-1.json");
    // The failed attempt used up no number.
    EXPECT_EQ(test::readFile(temp / "rounds" / "plan-1.json"), planA);
    EXPECT_EQ(test::readFile(temp / "plan.json"), big + "\n");
}

TEST(PlanFileStoreTest, SameJSON) {
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    // Objects compare by value without regard to key order, while array order counts and a null
    // member differs from a missing one. Numbers inside an object compare by value, so 1 equals
    // 1.0, but the bare texts 1 and 1.0 differ. Text that isn't JSON has to match as written.
    const Case cases[] = {
        {R"({"a": 1, "b": [1, 2]})", "{\n \"b\" : [1,2], \"a\" : 1.0 }\n", true},
        {R"({"a": 1})", R"({"a": 1, "b": null})", false},
        {R"([1, 2])", R"([2, 1])", false},
        {R"({"a": "x"})", R"({"a": "y"})", false},
        {R"({"a": {"b": [true]}})", R"({"a": {"b": [true]}})", true},
        {R"({"a": [1]})", R"({"a": {"0": 1}})", false},
        {R"({"a": 1e2})", R"({"a": 100})", true},
        {"[]", "[ ]", true},
        {"1", "1.0", false},
        {"1", "1", true},
        {"not json", "not json", true},
        {"not json", "not  json", false},
        {"{}", "not json", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlanFile::sameJSON(c.a, c.b), c.same) << c.a << " | " << c.b;
    }
    // With 100000 levels, a parser or comparison that recursed once per level could run out of
    // stack.
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_TRUE(PlanFile::sameJSON(deep, deep + "\n"));
}
