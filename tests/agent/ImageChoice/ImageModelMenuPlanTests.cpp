#include "agent/ImageChoice/ImageModelMenuPlan.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvanta::agent {
namespace {

ImageModelOption option(std::string id, std::string name, bool tested = false) {
    ImageModelOption made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.tested = tested;
    return made;
}

// `count` options "{maker}: Model {i}" with ids "{maker}/{i}".
std::vector<ImageModelOption> byOne(const std::string& maker, int count) {
    std::vector<ImageModelOption> list;
    for (int i = 1; i <= count; ++i) {
        list.push_back(option(maker + "/" + std::to_string(i), maker + ": Model " + std::to_string(i)));
    }
    return list;
}

std::vector<ImageModelOption> joined(std::vector<ImageModelOption> a, const std::vector<ImageModelOption>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ImageModelMenuPlan, LongRestsOfSeveralMakersAreGrouped) {
    using Kind = ImageModelMenuPlan::Rest::Kind;
    struct Case {
        const char* what;
        std::vector<ImageModelOption> options;
        Kind kind;
        std::size_t groups;
    };
    const std::vector<Case> cases = {
        {"12 of three makers", joined(joined(byOne("A", 4), byOne("B", 4)), byOne("C", 4)), Kind::flat, 0},
        {"13 of two makers", joined(byOne("A", 7), byOne("B", 6)), Kind::byMaker, 2},
        {"20 of one maker", byOne("Solo", 20), Kind::flat, 0},
        {"13 of one maker and one without", joined(byOne("A", 12), {option("x", "Loose")}), Kind::byMaker, 2},
        {"13 tested of two makers and one untested",
         [] {
             auto list = joined(byOne("A", 7), byOne("B", 6));
             for (auto& o : list) {
                 o.tested = true;
             }
             list.push_back(option("u", "C: Untested"));
             return list;
         }(),
         Kind::flat, 0},
    };
    for (const auto& c : cases) {
        const ImageModelMenuPlan plan(c.options, std::nullopt);
        EXPECT_EQ(plan.rest.kind, c.kind) << c.what;
        EXPECT_EQ(plan.rest.groups.size(), c.groups) << c.what;
        if (c.kind == Kind::flat) {
            EXPECT_EQ(plan.rest.options.size() + plan.recommended.size(), c.options.size()) << c.what;
        }
        EXPECT_EQ(plan.stale, std::nullopt) << c.what;
    }
}

TEST(ImageModelMenuPlan, StaleIdRecommendedAndRest) {
    const std::vector<ImageModelOption> options = {option("a", "Alpha", true), option("b", "Beta"),
                                                   option("c", "Gamma", true), option("d", "Delta")};
    const ImageModelMenuPlan plan(options, std::string("gone"));
    EXPECT_EQ(plan.stale, "gone");
    ASSERT_EQ(plan.recommended.size(), 2u);
    EXPECT_EQ(plan.recommended[0].id, "a");
    EXPECT_EQ(plan.recommended[1].id, "c");
    ASSERT_EQ(plan.rest.kind, ImageModelMenuPlan::Rest::Kind::flat);
    ASSERT_EQ(plan.rest.options.size(), 2u);
    EXPECT_EQ(plan.rest.options[0].id, "b");
    EXPECT_EQ(plan.rest.options[1].id, "d");

    // A current id that is listed is not stale; none is never stale; nothing tested: all below.
    EXPECT_EQ(ImageModelMenuPlan(options, std::string("c")).stale, std::nullopt);
    EXPECT_EQ(ImageModelMenuPlan(options, std::nullopt).stale, std::nullopt);
    const ImageModelMenuPlan untested({option("b", "Beta"), option("d", "Delta")}, std::string("gone"));
    EXPECT_TRUE(untested.recommended.empty());
    EXPECT_EQ(untested.rest.options.size(), 2u);
    const ImageModelMenuPlan empty({}, std::string("gone"));
    EXPECT_EQ(empty.stale, "gone");
    EXPECT_TRUE(empty.rest.options.empty());
}

TEST(ImageModelGroup, MakersSortAsAFileManagerDoesAfterTheLooseOptions) {
    const std::vector<ImageModelOption> options = {
        option("1", "maker10: One"), option("2", "Loose one"), option("3", "maker9: Two"),
        option("4", "Beta: Three"),  option("5", "maker10: Four"), option("6", "Alpha: Five"),
        option("7", "Loose two"),
    };
    const auto groups = ImageModelGroup::byMaker(options);
    std::vector<std::string> ids;
    for (const auto& group : groups) {
        ids.push_back(group.id());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"", "Alpha", "Beta", "maker9", "maker10"}));
    ASSERT_EQ(groups[0].options.size(), 2u);
    EXPECT_EQ(groups[0].options[1].id, "7");
    ASSERT_EQ(groups[4].options.size(), 2u);
    EXPECT_EQ(groups[4].options[0].id, "1");
    EXPECT_EQ(groups[4].options[1].id, "5");
}

TEST(ImageModelGroup, OnlyTheGroupHoldingTheCurrentModelIsChecked) {
    const auto groups = ImageModelGroup::byMaker(joined(byOne("Google", 2), byOne("OpenAI", 2)));
    ASSERT_EQ(groups.size(), 2u);
    struct Case {
        std::optional<std::string> current;
        MenuParent google;
        MenuParent openAI;
    };
    const std::vector<Case> cases = {
        {std::string("OpenAI/2"), {"Google", std::nullopt, false}, {"OpenAI", "Model 2", true}},
        {std::string("Google/1"), {"Google", "Model 1", true}, {"OpenAI", std::nullopt, false}},
        {std::string("elsewhere"), {"Google", std::nullopt, false}, {"OpenAI", std::nullopt, false}},
        {std::nullopt, {"Google", std::nullopt, false}, {"OpenAI", std::nullopt, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(groups[0].parent(c.current), c.google) << c.current.value_or("none");
        EXPECT_EQ(groups[1].parent(c.current), c.openAI) << c.current.value_or("none");
    }
}

} // namespace
} // namespace korvanta::agent
