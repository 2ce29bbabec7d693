#include "core/Skill/CodexVersion.hpp"

#include <gtest/gtest.h>

namespace korvanta {
namespace {

TEST(CodexVersion, ReadsTheFirstWordThatIsAVersion) {
    struct Case {
        std::string output;
        std::optional<std::vector<int>> version;
    };
    for (const auto& c : std::vector<Case>{
             {"codex-cli 0.166.0\n", std::vector<int>{0, 166, 0}},
             {"codex-cli 0.170.1-alpha.3", std::vector<int>{0, 170, 1}},
             {"1.2", std::vector<int>{1, 2}},
             {"  version\t2.0.0.4  ", std::vector<int>{2, 0, 0, 4}},
             {"codex 7", std::nullopt},
             {"codex v0.166.0", std::nullopt},
             {"0..1", std::nullopt},
             {"0.166.x 0.167.0", std::vector<int>{0, 167, 0}},
             {"99999999999.1", std::nullopt},
             {"", std::nullopt},
         }) {
        EXPECT_EQ(CodexVersion::parse(c.output), c.version) << c.output;
    }
}

TEST(CodexVersion, SupportsTheMinimumAndAbove) {
    struct Case {
        std::vector<int> version;
        bool supported;
    };
    for (const auto& c : std::vector<Case>{
             {{0, 166, 0}, true},
             {{0, 166}, true},
             {{0, 165, 9}, false},
             {{0, 150, 2}, false},
             {{1, 0}, true},
             {{0, 166, 0, 1}, true},
         }) {
        EXPECT_EQ(CodexVersion::isSupported(c.version), c.supported) << CodexVersion::text(c.version);
    }
    EXPECT_EQ(CodexVersion::text({0, 150, 2}), "0.150.2");
}

} // namespace
} // namespace korvanta
