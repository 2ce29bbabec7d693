#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace korvanta {

// Finds the core library's resource bundle, a folder named bundleName that holds the tile mask
// and the skill texts, wherever the program runs from: beside the executable in the build tree,
// under share/korvanta of an install prefix, or in an application's Resources folder. The
// running executable is resolved once, when the program starts, so a tool whose own file is
// replaced while it runs still finds its bundle. Never throws.
class CoreResources {
public:
    static constexpr std::string_view bundleName = "KorvantaCore_KorvantaCore.bundle";

    // The candidate folders in search order, given the running executable (or nothing):
    //   1. the program's resource folder (the running program's own folder);
    //   2. the parent of the executable's folder joined with "Resources";
    //   3. the executable's folder;
    //   4. the parent of the folder of the code holding this library;
    //   5. the program's own folder;
    //   6. the parent of the executable's folder joined with "share/korvanta".
    // Symbolic links in the executable's path are resolved first. Candidates that cannot be formed
    // are left out; duplicates stay; nothing is tested for existence.
    static std::vector<std::filesystem::path> folders(const std::optional<std::filesystem::path>& executable);

    // The first candidate bundle that exists as a folder, or nothing.
    static std::optional<std::filesystem::path> bundleURL();

    // The resource "<name>.<extension>" (or the bare name without an extension, which is how a
    // folder such as "Styles" is found) in the first candidate bundle that has it, or nothing.
    static std::optional<std::filesystem::path> url(std::string_view name,
                                                    std::optional<std::string_view> withExtension = std::nullopt);
};

} // namespace korvanta
