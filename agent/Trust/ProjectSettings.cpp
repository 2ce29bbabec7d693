/*
 * Finds the settings files that apply to a project folder, reads them and keeps a digest of each,
 * so that later changes can be told. `find` lists the folders from the project upwards, works out
 * the repository's top and main work tree, and passes each candidate path to `make`, which fills a
 * SettingsFile through the reader for its agent. The digests are kept by full path, and both the
 * combined digest and `changedSince` are built on them. The set of files is fixed once the object
 * is made.
 */
#include "agent/Trust/ProjectSettings.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "agent/Trust/ClaudeSettingsReader.hpp"
#include "agent/Trust/CodexConfigReader.hpp"
#include "core/Base/FileBytes.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Build/FileDigest.hpp"

namespace korvanta::agent {

namespace fs = std::filesystem;

namespace {

// A link whose target is gone passes the first test and fails the second, so it counts as absent.
bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error)) && fs::exists(path, error);
}

bool sameFolder(const fs::path& a, const std::optional<fs::path>& b) {
    if (!b || b->empty()) {
        return false;
    }
    std::error_code error;
    // Links and ".." are resolved as far as the path exists, so two spellings of one folder
    // compare equal. A failure gives an empty path; the test on `left` keeps two failures from
    // passing as the same folder.
    const fs::path left = fs::weakly_canonical(a, error);
    const fs::path right = fs::weakly_canonical(*b, error);
    return !left.empty() && left == right;
}

std::string firstLine(const fs::path& file) {
    const auto text = FileBytes::readRecord(file, 4096);
    if (!text) {
        return {};
    }
    return TextRules::trimmed(text->substr(0, text->find('\n')));
}

// The folders from `cwd` up, at most ProjectSettings::maxDepth of them.
std::vector<fs::path> upwards(const fs::path& cwd) {
    std::vector<fs::path> out;
    fs::path folder = cwd.lexically_normal();
    while (out.size() < ProjectSettings::maxDepth) {
        // Added before the test for the end, so the root folder itself is in the list. For "/a/b"
        // the result is "/a/b", "/a", "/".
        out.push_back(folder);
        if (folder == folder.root_path() || folder.parent_path() == folder || folder.empty()) {
            break;
        }
        folder = folder.parent_path();
    }
    return out;
}

// The nearest folder from `cwd` up that holds `.git`, if any.
std::optional<fs::path> repositoryTop(const std::vector<fs::path>& folders) {
    for (const auto& folder : folders) {
        std::error_code error;
        // The link itself is looked at, not its target, and a `.git` file counts as much as a
        // folder, as linked work trees have one.
        if (fs::exists(fs::symlink_status(folder / ".git", error))) {
            return folder;
        }
    }
    return std::nullopt;
}

// The main work tree of the repository at `top`: `top` itself, or for a linked work tree (a
// `.git` file naming its folder in the repository) the folder above the repository's common
// `.git`. Nothing for a repository without a work tree of its own.
std::optional<fs::path> mainWorkTree(const fs::path& top) {
    std::error_code error;
    if (fs::is_directory(top / ".git", error)) {
        return top;
    }
    const std::string line = firstLine(top / ".git");
    if (!line.starts_with("gitdir:")) {
        return std::nullopt;
    }
    // 7 is the length of "gitdir:". A relative path is taken from the folder that holds the `.git`
    // file.
    fs::path gitdir = TextRules::trimmed(line.substr(7));
    if (gitdir.empty()) {
        return std::nullopt;
    }
    if (gitdir.is_relative()) {
        gitdir = top / gitdir;
    }
    // Example: `gitdir` is "/r/main/.git/worktrees/x" and `commondir` holds "../..". Joined and
    // normalised this is "/r/main/.git/", whose last part is empty because of the trailing slash;
    // one step up gives "/r/main/.git", and the result is "/r/main".
    fs::path common = gitdir;
    if (const std::string named = firstLine(gitdir / "commondir"); !named.empty()) {
        common = fs::path(named).is_relative() ? gitdir / named : fs::path(named);
    }
    common = common.lexically_normal();
    if (common.filename().empty()) {
        common = common.parent_path();
    }
    // Without a `commondir`, a submodule's "/r/.git/modules/sub" ends up here with the name "sub"
    // and gives nothing.
    if (common.filename() != ".git") {
        return std::nullopt;
    }
    return common.parent_path();
}

} // namespace

SettingsFile ProjectSettings::make(Harness agent, const fs::path& path, const fs::path& cwd,
                                   const std::optional<std::string>& content, const std::string& problem) {
    SettingsFile file;
    file.agent = agent;
    file.path = path;
    const fs::path relative = path.lexically_relative(cwd);
    // A first part of ".." means the file lies above the project, and then the full path is shown.
    // `cwd` should be normalised, as `find` does, because the comparison is made on the text of
    // the paths alone.
    const bool inside = !relative.empty() && *relative.begin() != "..";
    file.shown = TextRules::validUTF8((inside ? relative : path).string());
    if (!content) {
        // The reason is part of the digest, so a file that becomes readable, or fails in another
        // way, counts as changed.
        file.digest = "unreadable:" + problem;
        file.problem = "Korvanta could not read it: " + problem + ".";
        return file;
    }
    // Taken from the raw bytes before any parsing, so a file that cannot be parsed has a digest
    // too.
    file.digest = "sha256:" + sha256HexOf(*content);
    if (agent == Harness::claude) {
        ClaudeSettingsReader::read(*content, file);
    } else {
        CodexConfigReader::read(*content, file);
    }
    return file;
}

ProjectSettings ProjectSettings::find(const Places& places) {
    std::vector<SettingsFile> files;
    std::set<fs::path> seen;
    const fs::path cwd = places.cwd.lexically_normal();
    const auto add = [&](Harness agent, const fs::path& path) {
        // The set catches a path that is reached twice: when the project folder is itself the main
        // work tree, its `settings.local.json` comes up again below.
        if (!seen.insert(path.lexically_normal()).second || !present(path)) {
            return;
        }
        std::string reason;
        const auto content = FileBytes::readRecord(path, readCap, &reason);
        files.push_back(make(agent, path, cwd, content, reason));
    };
    const auto folders = upwards(cwd);
    const auto top = repositoryTop(folders);

    if (!sameFolder(cwd / ".claude", places.claudeConfig)) {
        add(Harness::claude, cwd / ".claude" / "settings.json");
        add(Harness::claude, cwd / ".claude" / "settings.local.json");
    }
    if (top) {
        if (const auto main = mainWorkTree(*top); main && !sameFolder(*main / ".claude", places.claudeConfig)) {
            add(Harness::claude, *main / ".claude" / "settings.local.json");
        }
    }
    // `top` comes from the same list, so the climb stops there after that folder has been looked
    // at. Without a repository it stops after the project folder. A skipped Codex home does not
    // end the climb.
    for (const auto& folder : folders) {
        if (!sameFolder(folder / ".codex", places.codexHome)) {
            add(Harness::codex, folder / ".codex" / "config.toml");
        }
        if (!top || folder == *top) {
            break;
        }
    }
    return ProjectSettings(std::move(files));
}

bool ProjectSettings::has(Harness agent) const {
    return std::any_of(files_.begin(), files_.end(), [&](const SettingsFile& file) { return file.agent == agent; });
}

bool ProjectSettings::codexStartsPrograms() const {
    return std::any_of(files_.begin(), files_.end(), [](const SettingsFile& file) {
        // A file with a problem counts as well, since a text that could not be parsed may name
        // servers that `runs` does not show.
        return file.agent == Harness::codex && (!file.runs.empty() || file.problem);
    });
}

std::map<std::string, std::string> ProjectSettings::digests() const {
    std::map<std::string, std::string> out;
    for (const auto& file : files_) {
        out[file.path.string()] = file.digest;
    }
    return out;
}

std::string ProjectSettings::digest() const {
    std::string all;
    // The map is sorted by path, so the order in which files were found does not matter. A path
    // cannot contain the zero character, which marks where it ends and the digest begins.
    for (const auto& [path, digest] : digests()) {
        all += path;
        all += '\0';
        all += digest;
        all += '\n';
    }
    return "sha256:" + sha256HexOf(all);
}

std::vector<std::string> ProjectSettings::changedSince(const std::map<std::string, std::string>& before) const {
    std::vector<std::string> out;
    const auto now = digests();
    for (const auto& file : files_) {
        const auto was = before.find(file.path.string());
        // Covers both a file that was not there before and one whose digest differs.
        if (was == before.end() || was->second != file.digest) {
            out.push_back(file.shown);
        }
    }
    for (const auto& [path, digest] : before) {
        if (!now.contains(path)) {
            // `before` holds only full paths, so a removed file cannot be shown relative to the
            // project.
            out.push_back(TextRules::validUTF8(path));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace korvanta::agent
