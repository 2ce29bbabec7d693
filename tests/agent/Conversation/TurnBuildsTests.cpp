#include <gtest/gtest.h>

#include "agent/Conversation/TurnBuilds.hpp"

using namespace korvanta;
using namespace korvanta::agent;
using namespace std::chrono_literals;

namespace {

const Date since = *StateCoding::dateFromSeconds(1772366410);

struct Build {
    std::string direction;
    std::optional<std::int32_t> host = 100;
    std::optional<std::string> failed = std::nullopt;
    Date built = since + 5s;
    bool hasPackage = true;
    bool hasRecord = true;
};

BuildEntry entry(const Build& build) {
    BuildEntry entry;
    entry.direction = build.direction;
    entry.folder = "/p/.korvanta/sets/set-001/sun/builds/" + build.direction;
    if (build.hasRecord) {
        BuildRecord record("icon.png", "0.8.9", "layers", {"pack"}, build.failed, build.built);
        record.host = build.host;
        entry.record = record;
    }
    if (build.hasPackage) {
        entry.package = entry.folder / "out/Sun.icon";
    }
    return entry;
}

std::vector<std::string> made(const std::vector<Build>& builds, const std::set<std::int32_t>& hosts) {
    std::vector<BuildEntry> entries;
    for (const auto& build : builds) {
        entries.push_back(entry(build));
    }
    std::vector<std::string> names;
    for (const auto& e : TurnBuilds::made(entries, hosts, since)) {
        names.push_back(e.direction);
    }
    return names;
}

} // namespace

TEST(TurnBuildsTest, KeepsWhatTheseHostsBuiltDuringTheTurn) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* what;
        std::vector<Build> builds;
        std::set<std::int32_t> hosts;
        Names expected;
    } cases[] = {
        {"no hosts", {{"a"}}, {}, {}},
        {"listed", {{"a"}}, {100}, {"a"}},
        {"another host", {{"a", 200}}, {100}, {}},
        {"no host recorded", {{"a", std::nullopt}}, {100}, {}},
        {"exactly one second before", {{"a", 100, std::nullopt, since - 1s}}, {100}, {"a"}},
        {"one and a half seconds before", {{"a", 100, std::nullopt, since - 1500ms}}, {100}, {}},
        {"failed", {{"a", 100, std::string("boom")}}, {100}, {}},
        {"no package", {{"a", 100, std::nullopt, since, false}}, {100}, {}},
        {"still running, no record", {{"a", 100, std::nullopt, since, true, false}}, {100}, {}},
        {"oldest first, ties keep input order",
         {{"late", 100, std::nullopt, since + 9s},
          {"tie-1", 101, std::nullopt, since + 2s},
          {"early", 100, std::nullopt, since},
          {"tie-2", 100, std::nullopt, since + 2s}},
         {100, 101},
         {"early", "tie-1", "tie-2", "late"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(made(c.builds, c.hosts), c.expected) << c.what;
    }
}
