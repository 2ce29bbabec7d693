/*
 * Finds an icon-rendering tool on the machine and runs it once per rendition to turn a package
 * into PNG files. The search builds an ordered list of candidate paths and returns the first that
 * passes the executable test, or nothing. Rendering takes the tool path as an argument, so a
 * caller locates first and handles an empty result itself. Both halves start child processes with
 * a time limit, but a failing lookup process is tolerated, while a failing render ends in an
 * exception.
 */
#include "core/Build/ICTool.hpp"

#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/Base/CurrentProcess.hpp"
#include "core/Base/ErrorText.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Process/Subprocess.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

bool isExecutableFile(const fs::path& path) {
    struct stat info {};
    // Directories usually carry the execute bit too, so the regular-file test is what keeps a
    // folder of that name out. stat follows links, so a link to an executable counts.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool wroteImage(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

} // namespace

ICTool::Places ICTool::defaultPlaces() {
    Places places;
    if (auto executable = CurrentProcess::executableURL()) {
        places.standInFolder = executable->parent_path();
    }
    return places;
}

std::optional<fs::path> ICTool::locate(const Environment& environment) { return locate(environment, defaultPlaces()); }

std::optional<fs::path> ICTool::locate(const Environment& environment, const Places& places) {
    std::vector<fs::path> candidates;
    try {
        Subprocess::Output output = Subprocess::run(places.xcodeSelect, {"-p"}, environment, locateTimeout);
        if (output.status == 0) {
            const std::string folder = TextRules::trimmed(TextRules::validUTF8(output.stdout_));
            if (!folder.empty()) {
                fs::path developer(folder);
                // A trailing slash gives an empty last component, and parent_path would then strip
                // just the slash: "/X/Contents/Developer/" must become "/X/Contents/Developer"
                // before its parent, "/X/Contents", is taken. The has_relative_path test ends the
                // loop at "/", which is its own parent.
                while (developer.has_relative_path() && developer.filename().empty()) {
                    developer = developer.parent_path();
                }
                candidates.push_back(developer.parent_path() / toolInContents);
            }
        }
    } catch (const std::exception&) {
        // No xcode-select: only the default places are tried.
    }
    candidates.push_back(places.defaultContents / toolInContents);
    if (places.standInFolder) {
        candidates.push_back(*places.standInFolder / standIn);
    }
    for (const fs::path& candidate : candidates) {
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

void ICTool::render(const fs::path& package, const fs::path& folder, const fs::path& tool, double timeout) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        throw StoreError::io("Cannot create " + folder.string() + ": " + ErrorText::of(error));
    }
    const std::string packageName = package.filename().string();
    const Environment environment = currentEnvironment();
    for (std::string_view rendition : renditions) {
        const fs::path file = folder / (std::string(rendition) + ".png");
        const std::vector<std::string> arguments{
            package.string(), "--export-image", "--output-file", file.string(), "--platform", "macOS",
            "--rendition",    std::string(rendition), "--width", "512", "--height", "512", "--scale", "2",
        };
        Subprocess::Output output = Subprocess::run(tool, arguments, environment, timeout);
        const std::string refused = "ictool refused " + packageName + " (" + std::string(rendition) + "): ";
        if (output.status != 0) {
            throw StoreError::io(refused + TextRules::validUTF8(output.stdout_ + output.stderr_));
        }
        // Exit status 0 alone is not taken as success: a non-empty regular file must also stand at
        // the output path.
        if (!wroteImage(file)) {
            throw StoreError::io(refused + "wrote no image");
        }
    }
}

} // namespace korvanta
