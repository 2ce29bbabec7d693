#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/Base/Environment.hpp"

namespace korvanta {

// Renders an Icon Composer package into its six appearance images with `ictool`: the one inside
// an installed Xcode when there is one, else korvanta-ictool, our own renderer installed beside
// the korvanta executable.
class ICTool {
public:
    static constexpr std::array<std::string_view, 6> renditions{"Default",     "Dark",        "ClearLight",
                                                                "ClearDark",   "TintedLight", "TintedDark"};
    static constexpr std::string_view xcodeSelect = "/usr/bin/xcode-select";
    static constexpr std::string_view defaultContents = "/Applications/Xcode.app/Contents";
    static constexpr std::string_view toolInContents = "Applications/Icon Composer.app/Contents/Executables/ictool";
    static constexpr std::string_view standIn = "korvanta-ictool";
    static constexpr double locateTimeout = 10;
    static constexpr double renderTimeout = 120;

    // Where to look; tests point these at stand-ins.
    struct Places {
        std::filesystem::path xcodeSelect{ICTool::xcodeSelect};
        std::filesystem::path defaultContents{ICTool::defaultContents};
        // The folder whose korvanta-ictool is tried last: the running executable's folder.
        std::optional<std::filesystem::path> standInFolder;
    };
    static Places defaultPlaces();

    // The first executable of: the tool under the parent of the folder `xcode-select -p` names,
    // the tool in the default Xcode, korvanta-ictool beside the running executable.
    static std::optional<std::filesystem::path> locate(const Environment& environment);
    static std::optional<std::filesystem::path> locate(const Environment& environment, const Places& places);

    // Writes <folder>/<Rendition>.png for the six renditions in order, 512 x 512 at scale 2. A
    // refusal, or a rendition that wrote no image, stops the run: StoreError::io
    // "ictool refused <package name> (<rendition>): <output>". The files before it stay.
    static void render(const std::filesystem::path& package, const std::filesystem::path& folder,
                       const std::filesystem::path& tool, double timeout = renderTimeout);
};

} // namespace korvanta
