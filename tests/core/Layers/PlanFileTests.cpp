/*
 * Pins the exact answers of the plan checker: which plans pass, which warnings come with them and
 * how each problem is worded. Checking either returns the plan with its warnings or throws the
 * list of problems, and a helper turns both outcomes into one text that can be compared with a
 * file. Fixture pairs cover whole plans this way. Smaller tables cover layer names and the dark
 * setting of a single layer, and the last case feeds in extreme nesting and numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Layers/PlanFile.hpp"
#include "TestSupport.hpp"

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

// What the checker answers, in the form of the .expected files beside the fixtures.
std::string answer(std::string_view data) {
    try {
        auto checked = PlanFile::check(data);
        std::string text = "valid\n";
        for (const auto& warning : checked.warnings) {
            text += "warning: " + warning + "\n";
        }
        return text;
    } catch (const PlanFile::Invalid& invalid) {
        // The description ends without a line feed, so one is added to match a text file that ends
        // in one.
        return invalid.description() + "\n";
    }
}

// Gives no key colour, checks or consent, so that the defaults for these can be tested.
const char* const minimal =
    R"({"ground": {"keep": "a blue sky", "remove": "the sun"}, "dark": "generate", "layers": [{"name": "sun", "what": "the sun"}]})";

} // namespace

TEST(PlanFileTest, FixtureTable) {
    const fs::path folder = test::fixturePath("Layers/plans");
    std::vector<fs::path> plans;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".json") {
            plans.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting makes failures appear in the same order on each run.
    std::sort(plans.begin(), plans.end());
    // Without this, an empty folder would pass with nothing compared.
    ASSERT_GE(plans.size(), 1u);
    for (const auto& plan : plans) {
        fs::path expected = plan;
        // Each plan needs a partner with the same stem: a.json is compared with a.expected. A plan
        // without one stops the test.
        expected.replace_extension(".expected");
        ASSERT_TRUE(fs::exists(expected)) << expected;
        EXPECT_EQ(answer(test::readFile(plan)), test::readFile(expected)) << plan.filename();
    }
}

TEST(PlanFileTest, InvalidDescriptionLayout) {
    EXPECT_EQ(PlanFile::Invalid({"one"}).description(), "plan.json is not valid:\n  - one");
    PlanFile::Invalid two({"first problem", "second problem"});
    EXPECT_EQ(two.description(), "plan.json is not valid:\n  - first problem\n  - second problem");
    // what() must carry the full description, so that code catching a plain std::exception still
    // reports each problem.
    EXPECT_STREQ(two.what(), two.description().c_str());
    EXPECT_EQ(two, PlanFile::Invalid({"first problem", "second problem"}));
    // Equality depends on the list of problems, so a shorter list with the same start is not
    // equal.
    EXPECT_FALSE(two == PlanFile::Invalid({"first problem"}));
}

TEST(PlanFileTest, CheckedCarriesThePlan) {
    auto checked = PlanFile::check(minimal);
    EXPECT_TRUE(checked.warnings.empty());
    ASSERT_EQ(checked.plan.layers.size(), 1u);
    EXPECT_EQ(checked.plan.layers[0].name, "sun");
    // The plan names no key colour, so this is the default.
    EXPECT_EQ(checked.plan.layers[0].key, LayerPlan::Key::magenta);
    EXPECT_EQ(checked.plan.dark, LayerPlan::Dark::generate());
    EXPECT_EQ(checked.plan.ground, (LayerPlan::Ground{"a blue sky", "the sun"}));
    EXPECT_TRUE(checked.plan.checks.empty());
    EXPECT_FALSE(checked.plan.consent.has_value());
}

TEST(PlanFileTest, WarningsComeWithThePlan) {
    auto checked = PlanFile::check(
        R"({"ground": {"keep": "k", "remove": "r"}, "dark": "dim", "zeta": 1, "alpha": 2,
            "layers": [{"name": "sun", "what": "w", "hero": true}, {"name": "moon", "what": "m", "hero": true}]})");
    // The order is fixed: the hero warning comes first, then the unknown keys sorted by name,
    // although zeta stands before alpha in the input.
    EXPECT_EQ(checked.warnings,
              (std::vector<std::string>{
                  "2 layers are hero (sun, moon): hero marks the one main part, lifted in Clear and Tinted",
                  "unknown key \"alpha\", kept and ignored by the build",
                  "unknown key \"zeta\", kept and ignored by the build"}));
    // A warning changes nothing in the plan: both layers stay hero.
    EXPECT_TRUE(checked.plan.layers[0].hero);
    EXPECT_TRUE(checked.plan.layers[1].hero);
}

TEST(PlanFileTest, ValidNames) {
    struct Case {
        std::string name;
        bool valid;
    };
    // The length limit is 32 bytes, so 32 letters pass and 33 fail. The last name is built with an
    // explicit length of 3, because a plain literal would end at its zero byte and leave the valid
    // name "a".
    const Case cases[] = {{"sun", true},  {"-", true},         {"a-", true},          {"0", true},
                          {"", false},    {"Sun", false},      {"a_b", false},        {"a b", false},
                          {"\xC3\xA9", false}, {std::string(32, 'z'), true}, {std::string(33, 'z'), false},
                          {std::string("a\0b", 3), false}};
    for (const auto& c : cases) {
        EXPECT_EQ(PlanFile::validName(c.name), c.valid) << c.name;
    }
}

TEST(PlanFileTest, DarkCopyProblems) {
    using nlohmann::json;
    const std::string general =
        "dark is \"invert\" (the layer's lightness flipped), \"pick\" (the layer in the pick's colour) or "
        "{\"tone\": \"#rrggbb\"} (the layer in that colour), each made in Dark's copy of the layer; or, with the "
        "user's consent, {\"draw\": \"words\"} (the image model draws Dark's copy from the words)";
    const std::string tone = "dark tone is a colour written #rrggbb, such as \"#1c1c1e\"";
    const std::string draw = "dark draw is the words the image model draws the layer's Dark copy from, not empty";
    struct Case {
        json value;
        std::vector<std::string> problems;
    };
    // An object must hold exactly one known key. A right tone beside a second key therefore gets
    // the general problem, while a lone tone with a bad value gets the tone problem. A draw of
    // only a line feed counts as empty. The word generate is accepted for the whole plan's dark
    // but not here.
    const Case cases[] = {
        {"invert", {}},
        {"pick", {}},
        {"generate", {general}},
        {json{{"tone", "#1c1c1e"}}, {}},
        {json{{"tone", "#1c1c1"}}, {tone}},
        {json{{"tone", nullptr}}, {tone}},
        {json{{"draw", "a moonlit sail"}}, {}},
        {json{{"draw", "\n"}}, {draw}},
        {json{{"draw", "x"}, {"tone", "#000000"}}, {general}},
        {json{{"tone", "#000000"}, {"note", 1}}, {general}},
        {json::object(), {general}},
        {json::array(), {general}},
        {nullptr, {general}},
        {true, {general}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlanFile::darkCopyProblems(c.value), c.problems) << c.value.dump();
    }
}

TEST(PlanFileTest, HostileInputNeverCrashes) {
    // Deep nesting at the top and inside an unknown key, huge and odd numbers in a box.
    std::string deep(200000, '[');
    deep += std::string(200000, ']');
    // The text is well-formed JSON, but its top value is an array, which is answered just like
    // text that doesn't parse.
    EXPECT_EQ(answer(deep), "plan.json is not valid:\n  - it is not a JSON object\n");

    std::string nested = std::string(R"({"ground": {"keep": "k", "remove": "r"}, "dark": "dim", "layers": [{"name": "a", "what": "w"}], "x": )") +
                         std::string(100000, '[') + std::string(100000, ']') + "}";
    // The same kind of nesting under an unknown key leaves the plan valid.
    EXPECT_EQ(answer(nested), "valid\nwarning: unknown key \"x\", kept and ignored by the build\n");

    // The first box holds the smallest and largest signed 64-bit numbers, where careless
    // arithmetic would overflow. In the second, 1e-400 is too small for a double and becomes 0,
    // while 5e-324 is the smallest positive double.
    const char* boxes =
        R"({"ground": {"keep": "k", "remove": "r"}, "dark": "dim", "layers": [
            {"name": "a", "what": "w", "box": [-9223372036854775808, 0, 9223372036854775807, 1e308]},
            {"name": "b", "what": "w", "box": [1e-400, 0, 5e-324, 1]}]})";
    std::string text = answer(boxes);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // It stops partway through the digits of 1e308, which is printed in full.
    EXPECT_EQ(text.rfind("plan.json is not valid:\n  - layers[0] (a) box [-9223372036854775808, 0, 9223372036854775807, 1000000000000000010979", 0), 0u)
        << text;
    EXPECT_NE(text.find("] needs 0 <= x0 < x1 <= 1024 and 0 <= y0 < y1 <= 1024\n"), std::string::npos) << text;
    // Numbers beyond what a double holds do not parse at all.
    EXPECT_EQ(answer(R"({"layers": [{"box": [1e400, 0, 1, 1]}]})"), "plan.json is not valid:\n  - it is not a JSON object\n");
    // 5e-324 is above 0 but not whole, so this box fails for another reason than the first, whose
    // numbers are whole but out of range.
    EXPECT_NE(text.find("\n  - layers[1] (b) box [0, 0, 5e-324, 1] is not four whole numbers"), std::string::npos)
        << text;
}
