#pragma once

#include <filesystem>
#include <string>

#include "TestSupport.hpp"
#include "core/Build/BuildRecord.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/WindowHarness.hpp"

namespace korvanta::test {

// A finished build of an icon in the store: one picture (its Default render and hero) and a
// package inside the build's folder, as the detail view shows and opens it. The package's path.
inline std::filesystem::path addFinishedBuild(ProjectStore& store, const std::string& set, const std::string& slug,
                                              const std::string& direction) {
    const std::filesystem::path build = store.buildFolder(set, slug, direction);
    writeFile(build / "out/renders/Default.png", WindowHarness::picture(direction));
    std::filesystem::create_directories(build / "out/Package.icon");
    BuildRecord::Made made;
    made.round = 1;
    made.package = "out/Package.icon";
    made.hero = "out/renders/Default.png";
    made.renders = {{"Default", "out/renders/Default.png"}};
    store.writeBuildRecord(
        BuildRecord("icon.png", "0.8.9", "layers", {"draw", "pack"}, std::nullopt, StateCoding::now(), made), set, slug,
        direction);
    return build / "out/Package.icon";
}

} // namespace korvanta::test
