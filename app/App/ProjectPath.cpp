#include "app/App/ProjectPath.hpp"

#include <cerrno>
#include <string>

#include <sys/stat.h>

#include "core/Base/CurrentProcess.hpp"
#include "core/Base/ErrorText.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::app {

namespace fs = std::filesystem;

fs::path ProjectPath::absolute(std::string_view path, const Environment& environment) {
    std::string text(path);
    if (text == "~" || text.starts_with("~/")) {
        text = UserFolders::home(environment).string() + text.substr(1);
    }
    if (text.empty()) {
        text = ".";
    }
    return ProjectStore::standardized(fs::path(text));
}

fs::path ProjectPath::absolute(std::string_view path) { return absolute(path, currentEnvironment()); }

fs::path ProjectPath::folder(std::string_view path, const Environment& environment) {
    fs::path result = absolute(path, environment);
    if (result.filename() == ProjectStore::folderName) {
        result = result.parent_path();
    }
    return result;
}

fs::path ProjectPath::folder(std::string_view path) { return folder(path, currentEnvironment()); }

fs::path ProjectPath::real(const fs::path& folder) { return CurrentProcess::realPath(folder).value_or(folder); }

bool ProjectPath::same(const fs::path& a, const fs::path& b) { return a == b || real(a) == real(b); }

std::optional<std::string> ProjectPath::notAFolder(const fs::path& folder) {
    const std::string path = folder.string();
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return "There is no folder at " + path + ".";
        }
        return "Korvanta cannot look at " + path + " (" + ErrorText::of(errno) + ").";
    }
    if (S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    const char* what = S_ISREG(info.st_mode)                            ? "a file"
                       : S_ISFIFO(info.st_mode)                         ? "a named pipe"
                       : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                       : S_ISSOCK(info.st_mode)                         ? "a socket"
                                                                        : nullptr;
    if (what == nullptr) {
        return path + " is not a folder.";
    }
    return path + " is " + what + ", not a folder.";
}

} // namespace korvanta::app
