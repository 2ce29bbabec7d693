#include "agent/Permissions/PermissionPolicy.hpp"

#include <algorithm>

#include "agent/Permissions/CommandReads.hpp"
#include "agent/Permissions/HomeVariable.hpp"
#include "agent/Permissions/KorvantaCall.hpp"
#include "agent/Permissions/PhysicalPath.hpp"
#include "agent/Permissions/ShellCommand.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Skill/SkillText.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::agent {

namespace {

template <std::size_t N>
bool contains(const std::string_view (&set)[N], std::string_view text) {
    return std::find(std::begin(set), std::end(set), text) != std::end(set);
}

const std::string* stringMember(const JSONValue& input, std::string_view key) {
    const JSONValue* member = input[key];
    return member != nullptr ? member->stringPointer() : nullptr;
}

// The joined single command starts with the tool: its bare name, or its path as written for a
// shell (quoted as shellQuoted quotes it, in single quotes, or in double quotes when nothing in
// it is special there), followed by a blank or nothing.
bool startsWithTool(const std::u32string& command, std::string_view cliPath) {
    std::vector<std::string> prefixes = {"korvanta"};
    if (!cliPath.empty()) {
        prefixes.push_back(SkillText::shellQuoted(cliPath));
        if (cliPath.find('\'') == std::string_view::npos) {
            prefixes.push_back("'" + std::string(cliPath) + "'");
        }
        if (cliPath.find_first_of("\"$`\\") == std::string_view::npos) {
            prefixes.push_back("\"" + std::string(cliPath) + "\"");
        }
    }
    // Only the start of the command is compared: each scalar makes one byte at least.
    std::size_t longest = 0;
    for (const auto& prefix : prefixes) {
        longest = std::max(longest, prefix.size());
    }
    const std::string text = TextRules::utf8(std::u32string_view(command).substr(0, longest + 1));
    for (const auto& prefix : prefixes) {
        if (!std::string_view(text).starts_with(prefix)) {
            continue;
        }
        if (text.size() == prefix.size() || text[prefix.size()] == ' ' || text[prefix.size()] == '\t') {
            return true;
        }
    }
    return false;
}

// The text is UTF-8 as it stands (plain ASCII needs no converting to tell).
bool isValidUTF8(std::string_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii || TextRules::validUTF8(text) == text;
}

// The first word names one of the read-only commands.
bool namesReadOnlyCommand(const ShellCommand& command) {
    return !command.hasHeredoc && !command.words.empty() && command.words.front().isLiteral() &&
           contains(PermissionPolicy::readOnlyCommands, command.words.front().utf8());
}

// `path` is `folder` or lies inside it (plain text comparison of tidied paths).
bool within(std::string_view path, std::string_view folder) {
    if (folder == "/") {
        return true;
    }
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The two files are reached through the same mount (by the mount's number; on a system too old
// to tell it, by their file system where both exist).
bool sameMount(const PhysicalPath& a, const PhysicalPath& b) {
    if (a.mountId != 0 && b.mountId != 0) {
        return a.mountId == b.mountId;
    }
    return !a.exists || !b.exists || a.device == b.device;
}

} // namespace

PermissionPolicy::PermissionPolicy(PermissionMode mode, std::vector<std::string> roots, std::string cliPath,
                                   SecretPaths secrets)
    : mode_(mode), roots_(std::move(roots)), cliPath_(std::move(cliPath)), secrets_(std::move(secrets)) {
    for (auto& root : roots_) {
        if (root.size() > 1 && root.back() == '/') {
            root.pop_back();
        }
    }
}

PermissionPolicy::Decision PermissionPolicy::decide(std::string_view tool, const JSONValue& input) const {
    if (tool == "AskUserQuestion") {
        return Decision::ask;
    }
    if (mode_ == PermissionMode::auto_) {
        return Decision::allow;
    }
    if (mode_ == PermissionMode::manual) {
        return Decision::ask;
    }
    if (contains(readTools, tool)) {
        return decideRead(tool, input);
    }
    if (tool == "Bash") {
        if (const std::string* command = stringMember(input, "command")) {
            // The folder the command runs in, when the agent names it: the model chooses it.
            if (const JSONValue* cwd = input["cwd"]) {
                const std::string* folder = cwd->stringPointer();
                if (folder == nullptr || folder->size() > sizeLimit) {
                    return Decision::ask;
                }
                // The command runs in the folder the system finds there: its relative paths
                // start from that folder, not from the text ("link/.." is the folder above the
                // link's target).
                auto running = folderInRoots(*folder);
                if (!running) {
                    return Decision::ask;
                }
                return inFolder(std::move(*running)).decideBash(*command);
            }
            return decideBash(*command);
        }
    }
    if (!contains(writeTools, tool)) {
        return Decision::ask;
    }
    return decideWrite(input);
}

PermissionPolicy::Decision PermissionPolicy::decide(const PermissionRequest& request) const {
    if (request.alwaysAsk) {
        return Decision::ask;
    }
    return decide(request.toolName, request.input);
}

PermissionPolicy::Decision PermissionPolicy::decideRead(std::string_view tool, const JSONValue& input) const {
    using Reach = FreeReads::Reach;
    const std::string* path = stringMember(input, tool == "Read" ? "file_path" : "path");
    if (path != nullptr && path->size() > sizeLimit) {
        return Decision::ask;
    }
    if (tool == "Read") {
        return path != nullptr && readsFreely(*path, Reach::file) ? Decision::allow : Decision::ask;
    }
    // The other tools work in the working folder, all of it, unless given another folder.
    const std::string folder = path != nullptr && !path->empty() ? *path : std::string(".");
    if (tool == "Grep") {
        return readsFreely(folder, Reach::search) ? Decision::allow : Decision::ask;
    }
    if (tool == "Glob") {
        const std::string* pattern = stringMember(input, "pattern");
        if (pattern == nullptr) {
            return readsFreely(folder, Reach::namesBelow) ? Decision::allow : Decision::ask;
        }
        auto reach = globReach(folder, *pattern);
        return reach && reach->size() <= sizeLimit && readsFreely(*reach, Reach::namesBelow) ? Decision::allow
                                                                                             : Decision::ask;
    }
    return readsFreely(folder, Reach::namesBelow) ? Decision::allow : Decision::ask;
}

std::optional<std::string> PermissionPolicy::globReach(const std::string& folder, std::string_view pattern) {
    // The folder the pattern starts from: its names up to the first with a wildcard, joined to
    // the folder given (an absolute pattern starts from "/"). A ".." after a wildcard could climb
    // anywhere, and a "~" is not known to stay as it is.
    if (pattern.size() > sizeLimit || pattern.find('\0') != std::string_view::npos || pattern.starts_with('~')) {
        return std::nullopt;
    }
    std::string reach = pattern.starts_with('/') ? std::string("/") : folder;
    bool wild = false;
    std::size_t start = 0;
    while (start <= pattern.size()) {
        std::size_t slash = pattern.find('/', start);
        std::size_t end = slash == std::string_view::npos ? pattern.size() : slash;
        const std::string_view name = pattern.substr(start, end - start);
        wild = wild || name.find_first_of("*?[{") != std::string_view::npos;
        if (wild && name == "..") {
            return std::nullopt;
        }
        if (!wild && !name.empty()) {
            reach += (reach.ends_with('/') ? "" : "/") + std::string(name);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return reach;
}

PermissionPolicy::Decision PermissionPolicy::decideBash(const std::string& command) const {
    // Bytes that are no UTF-8 would be read here as other characters than the shell hands on.
    if (command.size() > sizeLimit || !isValidUTF8(command)) {
        return Decision::ask;
    }
    // One reading of the command serves every rule.
    auto parsed = ShellCommand::parse(command);
    if (!parsed) {
        return Decision::ask;
    }
    if (startsWithTool(parsed->text, cliPath_)) {
        return KorvantaCall::isAllowed(*parsed, *this) ? Decision::allow : Decision::ask;
    }
    if (command.find("<<") != std::string::npos || !namesReadOnlyCommand(*parsed)) {
        return Decision::ask;
    }
    // "$HOME" is the home folder the agent's shell has, as much as "~" is.
    for (std::size_t i = 1; i < parsed->words.size(); ++i) {
        HomeVariable::expand(parsed->words[i], secrets_.home());
    }
    return CommandReads::isHarmless(parsed->words, *this) ? Decision::allow : Decision::ask;
}

PermissionPolicy::Decision PermissionPolicy::decideWrite(const JSONValue& input) const {
    // Every file the change writes or removes: "file_path", and each of "paths" (a change of
    // several files, a move's target among them). Something that is no path asks.
    std::vector<const std::string*> targets;
    if (const JSONValue* filePath = input["file_path"]) {
        if (filePath->stringPointer() == nullptr) {
            return Decision::ask;
        }
        targets.push_back(filePath->stringPointer());
    }
    if (const JSONValue* paths = input["paths"]) {
        const JSONValue::Array* list = paths->array();
        if (list == nullptr) {
            return Decision::ask;
        }
        for (const auto& element : *list) {
            if (element.stringPointer() == nullptr) {
                return Decision::ask;
            }
            targets.push_back(element.stringPointer());
        }
    }
    if (targets.empty()) {
        return Decision::ask;
    }
    std::size_t size = 0;
    for (const std::string* target : targets) {
        size += target->size();
    }
    if (size > sizeLimit) {
        return Decision::ask;
    }
    for (const std::string* target : targets) {
        if (!isInStateFolder(*target)) {
            return Decision::ask;
        }
    }
    return Decision::allow;
}

bool PermissionPolicy::isSingleCommand(std::string_view command) {
    auto text = ShellCommand::joined(TextRules::scalars(command));
    return text && ShellCommand::isSingle(*text);
}

std::optional<std::size_t> PermissionPolicy::heredocEnd(std::u32string_view s, std::size_t position) {
    return ShellCommand::heredocEnd(s, position);
}

bool PermissionPolicy::isKorvantaCommand(std::string_view command, std::string_view cliPath) {
    // The shell joins continued lines before it reads the command's name.
    auto single = ShellCommand::singleText(command);
    return single && startsWithTool(*single, cliPath);
}

bool PermissionPolicy::isReadOnlyCommand(std::string_view command) {
    if (command.find("<<") != std::string_view::npos) {
        return false;
    }
    auto parsed = ShellCommand::parse(command);
    return parsed && namesReadOnlyCommand(*parsed) && CommandReads::hasHarmlessOptions(parsed->words);
}

std::string PermissionPolicy::workingFolder() const {
    if (!workingFolder_.empty()) {
        return workingFolder_;
    }
    return roots_.empty() ? std::string("/") : roots_.front();
}

PermissionPolicy PermissionPolicy::inFolder(std::string folder) const {
    PermissionPolicy copy = *this;
    copy.workingFolder_ = std::move(folder);
    return copy;
}

std::string PermissionPolicy::absolute(std::string_view path) const {
    if (!path.empty() && path.front() == '/') {
        return std::string(path);
    }
    std::string base = workingFolder();
    if (base.empty() || base.back() != '/') {
        base += '/';
    }
    return base + std::string(path);
}

bool PermissionPolicy::worksInRoot() const { return workingFolder_.empty() || isRoot(workingFolder_); }

bool PermissionPolicy::isWithinRoots(std::string_view folder) const { return folderInRoots(folder).has_value(); }

std::optional<std::string> PermissionPolicy::folderInRoots(std::string_view folder) const {
    if (folder.empty() || folder.front() != '/' || folder.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string written = ProjectStore::standardized(std::string(folder)).string();
    auto physical = PhysicalPath::resolve(written);
    auto asWritten = PhysicalPath::resolve(folder);
    if (!physical || !asWritten || physical->path != asWritten->path || !physical->isDirectory) {
        return std::nullopt;
    }
    for (const auto& root : roots_) {
        if (root.empty() || root.front() != '/' || !within(written, root)) {
            continue;
        }
        auto real = PhysicalPath::resolve(root);
        // A mount inside the project shows another place: a folder beneath it lies outside.
        if (!real || !real->isDirectory || !within(physical->path, real->path) || !sameMount(*physical, *real)) {
            continue;
        }
        // The root as given, then the rest of the way as the system holds it.
        std::string rest = real->path == "/" ? physical->path : physical->path.substr(real->path.size());
        if (rest == "/") {
            rest.clear();
        }
        return root == "/" && !rest.empty() ? rest : root + rest;
    }
    return std::nullopt;
}

bool PermissionPolicy::isInStateFolder(std::string_view path) const {
    if (path.empty() || roots_.empty() || path.find('\0') != std::string_view::npos) {
        return false;
    }
    std::string absolutePath = absolute(path);
    if (absolutePath.front() != '/') {
        return false;
    }
    std::string normal = ProjectStore::standardized(absolutePath).string();
    // The file the program will open: every component looked up in turn, ".." taken after the
    // links before it; for the path as written, and for its tidied text (what a program that
    // tidies paths first opens). The two must be the same file. Writing through a second hard
    // link would change a file elsewhere.
    auto physical = PhysicalPath::resolve(absolutePath);
    auto tidied = normal == absolutePath ? physical : PhysicalPath::resolve(normal);
    if (!physical || !tidied || physical->path != tidied->path) {
        return false;
    }
    if (physical->exists && (!physical->isRegularFile || physical->linkCount != 1)) {
        return false;
    }
    for (const auto& root : roots_) {
        std::string base = root == "/" ? std::string() : root;
        std::string prefix = base + "/" + ProjectStore::folderName + "/";
        // Both readings of the path must stay inside: the tidied text (what a tool that tidies
        // paths first would open) and the file system's.
        if (!normal.starts_with(prefix)) {
            continue;
        }
        // The state folder must be a real folder right inside the project.
        auto realRoot = PhysicalPath::resolve(base.empty() ? "/" : base);
        auto realState = PhysicalPath::resolve(base + "/" + ProjectStore::folderName);
        if (!realRoot || !realState || (realState->exists && !realState->isDirectory)) {
            continue;
        }
        std::string expectedState = (realRoot->path == "/" ? std::string() : realRoot->path) + "/" +
                                    ProjectStore::folderName;
        // A mount inside the project (the state folder bind-mounted from elsewhere, or a folder
        // inside it) leads out of it.
        if (realState->path == expectedState && physical->path.starts_with(expectedState + "/") &&
            sameMount(*physical, *realRoot)) {
            return true;
        }
    }
    return false;
}

bool PermissionPolicy::isRoot(std::string_view folder) const {
    if (folder.empty() || roots_.empty() || folder.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::string absoluteFolder = absolute(folder);
    if (absoluteFolder.front() != '/') {
        return false;
    }
    std::filesystem::path written = ProjectStore::standardized(absoluteFolder);
    if (written.filename() == ProjectStore::folderName) {
        written = written.parent_path();
    }
    auto target = PhysicalPath::resolve(written.string());
    if (!target || !target->isDirectory) {
        return false;
    }
    return std::any_of(roots_.begin(), roots_.end(), [&](const std::string& root) {
        auto real = PhysicalPath::resolve(root);
        return real && real->path == target->path;
    });
}

bool PermissionPolicy::readsFreely(std::string_view path, FreeReads::Reach reach) const {
    if (path.find('\0') != std::string_view::npos) {
        return false;
    }
    return freeReads().allows(absolute(path), reach);
}

FreeReads PermissionPolicy::freeReads() const {
    const std::string start = roots_.empty() ? std::string() : roots_.front();
    return FreeReads(roots_, secrets_.placedFor(start), secrets_.uvCache(), secrets_.skillsFor(start), secrets_.home());
}

} // namespace korvanta::agent
