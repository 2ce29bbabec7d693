#include <gtest/gtest.h>

#include "app/Project/ProjectChanges.hpp"

using korvanta::app::ProjectChanges;

namespace {

struct Case {
    const char* path;
    std::set<std::string> sets;
    bool everything;
    bool jobs;
    std::set<std::string> builds;
};

} // namespace

TEST(ProjectChangesTest, ClassifiesEachPathOfTheStateFolder) {
    const Case cases[] = {
        {"", {}, false, false, {}},
        {"sets/set-007/set.json.tmp", {}, false, false, {}},
        {"sets/set-007/dog/icon.json.tmp", {}, false, false, {}},
        {"sets/set-007/dog/icon.json", {"set-007"}, false, false, {}},
        {".jobs/ab12.json", {}, false, true, {}},
        {".jobs", {}, false, true, {}},
        {".lock", {}, false, false, {}},
        {".cache/thumbs/x.png", {}, false, false, {}},
        {"project.json", {}, true, false, {}},
        {"sets", {}, true, false, {}},
        {"sets/.DS_Store", {}, false, false, {}},
        {"sets/notes", {}, false, false, {}},
        {"sets/set-007", {"set-007"}, false, false, {}},
        {"sets/set-007/Dog Icon", {}, false, false, {}},
        {"sets/set-007/dog", {"set-007"}, false, false, {}},
        {"sets/set-007/set.json", {"set-007"}, false, false, {}},
        {"sets/set-007/dog/icon.png", {"set-007"}, false, false, {}},
        {"sets/set-007/dog/raw.png", {}, false, false, {}},
        {"sets/set-007/dog/builds", {}, false, false, {"set-007/dog"}},
        {"sets/set-007/dog/builds/flat", {}, false, false, {"set-007/dog"}},
        {"sets/set-007/dog/builds/flat/plan.json", {}, false, false, {}},
        {"sets/set-007/dog/builds/flat/run.json", {}, false, false, {"set-007/dog"}},
        {"sets/set-007/dog/builds/flat/build.json", {}, false, false, {"set-007/dog"}},
        {"sets/set-007/dog/build/run.json", {}, false, false, {"set-007/dog"}},
        {"sets/set-007/dog/build/plan.json", {}, false, false, {}},
        {"sets/set-007/dog/build", {}, false, false, {"set-007/dog"}},
        {"sets/set-007/dog/builds/flat/out/x.png", {}, false, false, {}},
        // The out folder itself gone (or made again): the build is read again.
        {"sets/set-007/dog/builds/flat/out", {}, false, false, {"set-007/dog"}},
        {"sets/set-007/.hidden/icon.json", {}, false, false, {}},
        {"//sets//set-007//", {"set-007"}, false, false, {}},
    };
    for (const auto& c : cases) {
        ProjectChanges changes;
        changes.add(c.path);
        EXPECT_EQ(changes.sets, c.sets) << c.path;
        EXPECT_EQ(changes.everything, c.everything) << c.path;
        EXPECT_EQ(changes.jobs, c.jobs) << c.path;
        EXPECT_EQ(changes.builds, c.builds) << c.path;
    }
}

TEST(ProjectChangesTest, MergesFieldByField) {
    ProjectChanges a;
    a.sets = {"set-001"};
    a.builds = {"set-001/a"};
    ProjectChanges b;
    b.sets = {"set-002"};
    b.jobs = true;
    a.merge(b);
    EXPECT_EQ(a.sets, (std::set<std::string>{"set-001", "set-002"}));
    EXPECT_TRUE(a.jobs);
    EXPECT_FALSE(a.everything);
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(ProjectChanges{}.empty());
}
