#include "app/Base/BuildPackage.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

TEST(BuildPackage, OpensOnlyAnIconFolderInsideTheBuildFolder) {
    test::TempDir dir;
    const fs::path folder = dir / "sets/set-001/sun/builds/main";
    fs::create_directories(folder / "out/Sun.icon");
    fs::create_directories(folder / "out/notes");
    test::writeFile(folder / "out/File.icon", "not a folder");
    fs::create_directories(dir / "x.icon");
    fs::create_directories(dir / "sets/set-001/sun/builds/mainly/Other.icon");
    fs::create_directory_symlink(dir / "x.icon", folder / "out/Link.icon");
    fs::create_directory_symlink(folder / "out/Sun.icon", folder / "out/Inner.icon");

    struct Case {
        std::string name;
        std::optional<fs::path> package;
        std::optional<fs::path> openable;
    };
    for (const auto& c : std::vector<Case>{
             {"the build's own package", folder / "out/Sun.icon", fs::canonical(folder / "out/Sun.icon")},
             {"a path with dots that stays inside", folder / "out/../out/Sun.icon", fs::canonical(folder / "out/Sun.icon")},
             {"a link to a package inside", folder / "out/Inner.icon", fs::canonical(folder / "out/Sun.icon")},
             {"a path leading out of the folder", folder / "../../x.icon", std::nullopt},
             {"a link leading out of the folder", folder / "out/Link.icon", std::nullopt},
             {"a sibling folder sharing the name's start", folder / "../mainly/Other.icon", std::nullopt},
             {"a folder that is not a package", folder / "out/notes", std::nullopt},
             {"a file named like a package", folder / "out/File.icon", std::nullopt},
             {"a package that is not there", folder / "out/Gone.icon", std::nullopt},
             {"the build folder itself", folder, std::nullopt},
             {"no package", std::nullopt, std::nullopt},
         }) {
        BuildEntry build;
        build.direction = "main";
        build.folder = folder;
        build.package = c.package;
        auto text = [](const std::optional<fs::path>& path) { return path ? path->string() : std::string("(none)"); };
        EXPECT_EQ(text(BuildPackage::openable(build)), text(c.openable)) << c.name;
    }
}

} // namespace
} // namespace korvanta::app
