#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/Skill/KorvantaVersion.hpp"

namespace korvanta {

// The tool installed for the current user without a package manager:
//
//   <prefix>/bin/korvanta                       link to ../share/korvanta/<version>/korvanta
//   <prefix>/share/korvanta/<version>/korvanta  the executable, its resource bundle and its
//                                               extra files (korvanta-ictool) beside it
//
// A version is staged under a hidden name and renamed into place whole, and the link is swapped
// by a rename, so a shell never sees a half-copied version. Failures throw StoreError::io.
class StandaloneInstall {
public:
    // <home>/.local
    static std::filesystem::path defaultPrefix();
    // <prefix>/bin/korvanta
    static std::filesystem::path link(const std::filesystem::path& prefix);
    // <prefix>/share/korvanta
    static std::filesystem::path versionsDir(const std::filesystem::path& prefix);

    // Installs the executable, its bundle and the extra files (each copied under its own name
    // beside the executable), points the link at the new version and prunes every version
    // folder but the new one and the one linked before. Returns the link.
    static std::filesystem::path install(const std::filesystem::path& binary, const std::filesystem::path& bundle,
                                         const KorvantaVersion& version, const std::filesystem::path& prefix,
                                         const std::vector<std::filesystem::path>& extraFiles = {});

    // The version the link leads to, when it leads into a standalone version folder.
    static std::optional<KorvantaVersion> installedVersion(const std::filesystem::path& prefix);

    // Removes the link (only when it leads into a standalone version) and the versions folder;
    // true when something was removed.
    static bool remove(const std::filesystem::path& prefix);
};

} // namespace korvanta
