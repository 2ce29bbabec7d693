#include "app/App/ProjectPath.hpp"

#include <string>

#include "core/Base/CurrentProcess.hpp"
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

} // namespace korvanta::app
