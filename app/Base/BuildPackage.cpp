#include "app/Base/BuildPackage.hpp"

#include <algorithm>
#include <system_error>

namespace korvanta::app {

namespace fs = std::filesystem;

std::optional<fs::path> BuildPackage::openable(const BuildEntry& build) {
    if (!build.package || build.package->empty()) {
        return std::nullopt;
    }
    std::error_code error;
    const fs::path folder = fs::canonical(build.folder, error);
    if (error) {
        return std::nullopt;
    }
    const fs::path package = fs::canonical(*build.package, error);
    if (error || !fs::is_directory(package, error) || error) {
        return std::nullopt;
    }
    const std::string name = package.filename().string();
    if (name.size() <= 5 || !name.ends_with(".icon")) {
        return std::nullopt;
    }
    // Inside: the folder's parts are a proper prefix of the package's.
    auto [inFolder, inPackage] = std::mismatch(folder.begin(), folder.end(), package.begin(), package.end());
    if (inFolder != folder.end() || inPackage == package.end()) {
        return std::nullopt;
    }
    return package;
}

} // namespace korvanta::app
