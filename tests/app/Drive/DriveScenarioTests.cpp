/*
 * Checks how a scenario file becomes a name, a list of steps and a set of rules, or an error with
 * a fixed text. The read tests go through real files in a temporary folder, while the parse tests
 * pass the text directly along with a path that supplies the fallback name. Both give a variant,
 * which errorOf turns into a message so that a failed expectation shows what happened.
 */
#include <filesystem>
#include <string>
#include <variant>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.hpp"
#include "app/Drive/DriveScenario.hpp"

using namespace korvanta;
using korvanta::test::TempDir;
using korvanta::test::writeFile;

namespace {

// A successful result gives "(no error)", so a scenario that should have been refused shows up as
// a plain text mismatch.
std::string errorOf(const std::variant<DriveScenario, DriveScenario::Error>& result) {
    auto* error = std::get_if<DriveScenario::Error>(&result);
    return error ? error->message : "(no error)";
}

} // namespace

TEST(DriveScenario, BadFilesGiveTheirOwnTexts) {
    TempDir dir;
    struct Case {
        const char* file;
        const char* content; // nullptr: no file at all
        std::string message;
    };
    const std::string missing = (dir / "missing.json").string();
    // Two kinds of failure are kept apart: text that does not parse as one whole JSON value,
    // including anything trailing it, and valid JSON that has no array under "steps".
    const Case cases[] = {
        {"missing.json", nullptr, "no scenario at " + missing},
        {"empty.json", "", "the scenario is not JSON"},
        {"broken.json", "{\"steps\": [", "the scenario is not JSON"},
        {"trailing.json", "{\"steps\": []} x", "the scenario is not JSON"},
        {"array.json", "[{\"do\": \"open\"}]", "the scenario has no steps"},
        {"nosteps.json", "{\"name\": \"x\"}", "the scenario has no steps"},
        {"object.json", "{\"steps\": {\"do\": \"open\"}}", "the scenario has no steps"},
        {"string.json", "\"steps\"", "the scenario has no steps"},
    };
    for (const Case& c : cases) {
        // The empty string is not null, so empty.json is written with no content and reaches the
        // parser.
        if (c.content) {
            writeFile(dir / c.file, c.content);
        }
        EXPECT_EQ(errorOf(DriveScenario::read((dir / c.file).string())), c.message) << c.file;
    }
    EXPECT_EQ(errorOf(DriveScenario::read("")), "no scenario at ");
    std::filesystem::create_directory(dir / "folder.json");
    EXPECT_EQ(errorOf(DriveScenario::read((dir / "folder.json").string())),
              "no scenario at " + (dir / "folder.json").string());
    // Opening a pipe for reading normally blocks until a writer comes, and there is none here, so
    // a read that simply opened the path would hang. The assertion matters because a pipe that was
    // never made would give the same message.
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
    EXPECT_EQ(errorOf(DriveScenario::read((dir / "pipe.json").string())),
              "no scenario at " + (dir / "pipe.json").string());
}

TEST(DriveScenario, TakesStepsInOrderAndKeepsTheWholeValueAsRules) {
    TempDir dir;
    writeFile(dir / "smoke.json",
              R"({"permissions": "deny", "steps": [{"do": "open", "set": "s1"}, {"timeout": 5}, 7, {"do": "quit"}]})");
    auto result = DriveScenario::read((dir / "smoke.json").string());
    ASSERT_TRUE(std::holds_alternative<DriveScenario>(result)) << errorOf(result);
    const auto& scenario = std::get<DriveScenario>(result);
    EXPECT_EQ(scenario.name, "smoke");
    // Steps are not checked while reading: the object without "do" and the bare number 7 both keep
    // their places.
    ASSERT_EQ(scenario.steps.size(), 4u);
    EXPECT_EQ(scenario.steps[0], nlohmann::json({{"do", "open"}, {"set", "s1"}}));
    EXPECT_EQ(scenario.steps[2], 7);
    EXPECT_EQ(scenario.rules.at("permissions"), "deny");
    EXPECT_FALSE(scenario.rules.contains("name")); // looking the name up adds nothing
}

TEST(DriveScenario, NameComesFromTheFileOrItsBaseName) {
    struct Case {
        const char* text;
        const char* path;
        const char* name;
    };
    // A "name" that is not a text is ignored. The fallback drops the folders and just the last
    // extension, so "/a/run.v2.json" gives "run.v2".
    const Case cases[] = {
        {R"({"steps": []})", "/a/b/smoke.json", "smoke"},
        {R"({"steps": [], "name": "Open and send"})", "/a/smoke.json", "Open and send"},
        {R"({"steps": [], "name": 3})", "/a/run.v2.json", "run.v2"},
        {R"({"steps": []})", "plain", "plain"},
    };
    for (const Case& c : cases) {
        auto result = DriveScenario::parse(c.text, c.path);
        ASSERT_TRUE(std::holds_alternative<DriveScenario>(result)) << c.text;
        EXPECT_EQ(std::get<DriveScenario>(result).name, c.name) << c.text;
        // An empty array is a valid scenario, unlike a missing "steps".
        EXPECT_TRUE(std::get<DriveScenario>(result).steps.empty());
    }
}

TEST(DriveScenario, DeepNestingIsRefusedNotFollowed) {
    // The brackets balance, so this is well-formed JSON and its depth is the sole ground for
    // refusal. The second text, with 50 levels inside "steps", must still pass.
    std::string deep = R"({"steps": [)" + std::string(100000, '[') + std::string(100000, ']') + "]}";
    EXPECT_EQ(errorOf(DriveScenario::parse(deep, "deep.json")), "the scenario is not JSON");
    std::string fine = R"({"steps": [)" + std::string(50, '[') + std::string(50, ']') + "]}";
    EXPECT_TRUE(std::holds_alternative<DriveScenario>(DriveScenario::parse(fine, "fine.json")));
}
