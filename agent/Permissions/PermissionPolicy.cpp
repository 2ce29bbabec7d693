#include "agent/Permissions/PermissionPolicy.hpp"

#include "agent/Permissions/CommandOptions.hpp"
#include "agent/Permissions/PhysicalPath.hpp"

#include <algorithm>

#include "core/Skill/SkillText.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta::agent {

namespace {

template <std::size_t N>
bool contains(const std::string_view (&set)[N], std::string_view text) {
    return std::find(std::begin(set), std::end(set), text) != std::end(set);
}

bool isBlank(char32_t c) { return c == U' ' || c == U'\t'; }

bool isNameScalar(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
}

char32_t at(std::u32string_view s, std::size_t i) { return i < s.size() ? s[i] : U'\0'; }

// A "$" at `i` (outside single quotes): only a plain parameter passes, "$name" or "${name}",
// or a "$" that starts nothing. Everything else may run code in one of the shells: "$(" and
// "$((", ANSI-C "$'", "$[" arithmetic (bash and zsh expand "$(…)" inside it even between single
// quotes), zsh subscripts "$name[…]" (evaluated as arithmetic, also after special parameters and
// unset names), zsh flag forms "$+name", "$#name", "$=name", "$~name", "$^name", zsh modifiers
// "$name:…", "${" with anything but a plain name (zsh "${(e)…}", bash "${x:=…}", "${x@P}"). A
// name ends at the first ASCII scalar that cannot be part of it; zsh takes letters beyond ASCII
// into names, so such a scalar right after a name asks too.
bool dollarRefuses(std::u32string_view s, std::size_t i, bool insideDoubleQuotes) {
    if (i + 1 >= s.size()) {
        return false;
    }
    char32_t next = s[i + 1];
    if (isBlank(next) || (insideDoubleQuotes && next == U'"')) {
        return false;
    }
    if (next == U'{') {
        std::size_t j = i + 2;
        while (j < s.size() && isNameScalar(s[j])) {
            ++j;
        }
        return j == i + 2 || at(s, j) != U'}';
    }
    bool startsName = (next >= U'a' && next <= U'z') || (next >= U'A' && next <= U'Z') || next == U'_';
    if (!startsName) {
        return true;
    }
    std::size_t j = i + 1;
    while (j < s.size() && isNameScalar(s[j])) {
        ++j;
    }
    if (j >= s.size()) {
        return false;
    }
    return s[j] == U'[' || s[j] == U':' || s[j] >= 0x80;
}

// Where `words` came from: whether a word holds anything the shell expands before the command
// sees it (unquoted globs or braces, or a "$" outside single quotes).
struct Words {
    std::vector<std::u32string> words;
    bool expands = false;
};

// Splits a command (already known to be a single command) into words the way a shell does.
std::optional<Words> shellWords(std::u32string_view s) {
    Words out;
    std::u32string word;
    bool inWord = false;
    std::size_t i = 0;
    auto finish = [&] {
        if (inWord) {
            out.words.push_back(word);
            word.clear();
            inWord = false;
        }
    };
    while (i < s.size()) {
        char32_t c = s[i];
        if (isBlank(c)) {
            finish();
            ++i;
            continue;
        }
        inWord = true;
        if (c == U'"') {
            ++i;
            bool closed = false;
            while (i < s.size()) {
                char32_t d = s[i];
                if (d == U'"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (d == U'\\' && i + 1 < s.size()) {
                    char32_t e = s[i + 1];
                    if (e == U'$' || e == U'`' || e == U'"' || e == U'\\') {
                        word += e;
                        i += 2;
                        continue;
                    }
                    if (e == U'\n') {
                        i += 2;
                        continue;
                    }
                    word += U'\\';
                    ++i;
                    continue;
                }
                if (d == U'$') {
                    out.expands = true;
                }
                word += d;
                ++i;
            }
            if (!closed) {
                return std::nullopt;
            }
            continue;
        }
        if (c == U'\'') {
            auto end = s.find(U'\'', i + 1);
            if (end == std::u32string_view::npos) {
                return std::nullopt;
            }
            word.append(s.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        if (c == U'\\') {
            if (i + 1 >= s.size()) {
                return std::nullopt;
            }
            if (s[i + 1] != U'\n') {
                word += s[i + 1];
            }
            i += 2;
            continue;
        }
        if (c == U'*' || c == U'?' || c == U'[' || c == U'{' || c == U'$' || c == U'~') {
            out.expands = true;
        }
        word += c;
        ++i;
    }
    finish();
    return out;
}

} // namespace

PermissionPolicy::PermissionPolicy(PermissionMode mode, std::vector<std::string> roots, std::string cliPath)
    : mode_(mode), roots_(std::move(roots)), cliPath_(std::move(cliPath)) {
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
        return Decision::allow;
    }
    if (tool == "Bash") {
        if (const JSONValue* command = input["command"]; command != nullptr && command->stringPointer() != nullptr) {
            const std::string& text = *command->stringPointer();
            return isKorvantaCommand(text, cliPath_) || isReadOnlyCommand(text) ? Decision::allow : Decision::ask;
        }
    }
    if (!contains(writeTools, tool)) {
        return Decision::ask;
    }
    const JSONValue* filePath = input["file_path"];
    if (filePath == nullptr || filePath->stringPointer() == nullptr) {
        return Decision::ask;
    }
    return isInStateFolder(*filePath->stringPointer()) ? Decision::allow : Decision::ask;
}

PermissionPolicy::Decision PermissionPolicy::decide(const PermissionRequest& request) const {
    if (request.alwaysAsk) {
        return Decision::ask;
    }
    return decide(request.toolName, request.input);
}

bool PermissionPolicy::isSingleCommand(std::string_view command) {
    std::u32string s = TextRules::scalars(command);
    enum class State { outside, single, dbl } state = State::outside;
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t c = s[i];
        if (state == State::single) {
            if (c == U'\'') {
                state = State::outside;
            }
            ++i;
            continue;
        }
        if (c == U'\\') {
            i += 2;
            continue;
        }
        if (state == State::dbl) {
            if (c == U'"') {
                state = State::outside;
            } else if (c == U'`') {
                return false;
            } else if (c == U'$' && dollarRefuses(s, i, true)) {
                return false;
            }
            ++i;
            continue;
        }
        switch (c) {
        case U'\n':
        case U'\r':
        case U'&':
        case U';':
        case U'`':
        case U'|':
        // Subshells, zsh glob qualifiers and "=(…)", bash extended globs.
        case U'(':
        case U')':
            return false;
        case U'"':
            state = State::dbl;
            break;
        case U'\'':
            state = State::single;
            break;
        case U'$':
            if (dollarRefuses(s, i, false)) {
                return false;
            }
            break;
        case U'#':
            // A comment would hide the rest of the line, quotes included, from the shell.
            if (i == 0 || isBlank(s[i - 1])) {
                return false;
            }
            break;
        case U'<': {
            auto end = heredocEnd(s, i);
            if (!end) {
                return false;
            }
            i = *end;
            continue;
        }
        case U'>': {
            bool twoBefore = i >= 1 && s[i - 1] == U'2' && (i < 2 || isBlank(s[i - 2]));
            bool andOneAfter = at(s, i + 1) == U'&' && at(s, i + 2) == U'1' && (i + 3 >= s.size() || isBlank(s[i + 3]));
            if (!twoBefore || !andOneAfter) {
                return false;
            }
            i += 3;
            continue;
        }
        default:
            break;
        }
        ++i;
    }
    return state == State::outside;
}

std::optional<std::size_t> PermissionPolicy::heredocEnd(std::u32string_view s, std::size_t position) {
    if (at(s, position) != U'<' || at(s, position + 1) != U'<' || position + 1 >= s.size()) {
        return std::nullopt;
    }
    std::size_t i = position + 2;
    while (i < s.size() && isBlank(s[i])) {
        ++i;
    }
    if (i >= s.size()) {
        return std::nullopt;
    }
    char32_t quote = s[i];
    if (quote != U'\'' && quote != U'"') {
        return std::nullopt;
    }
    ++i;
    std::size_t delimiterStart = i;
    while (i < s.size() && s[i] != quote) {
        if (!isNameScalar(s[i])) {
            return std::nullopt;
        }
        ++i;
    }
    if (i >= s.size() || i == delimiterStart) {
        return std::nullopt;
    }
    std::u32string_view delimiter = s.substr(delimiterStart, i - delimiterStart);
    ++i;
    while (i < s.size() && isBlank(s[i])) {
        ++i;
    }
    if (i >= s.size() || s[i] != U'\n') {
        return std::nullopt;
    }
    std::size_t lineStart = i + 1;
    while (lineStart <= s.size()) {
        std::size_t lineEnd = s.find(U'\n', lineStart);
        std::size_t end = lineEnd == std::u32string_view::npos ? s.size() : lineEnd;
        if (s.substr(lineStart, end - lineStart) == delimiter) {
            return end;
        }
        if (lineEnd == std::u32string_view::npos) {
            break;
        }
        lineStart = lineEnd + 1;
    }
    return std::nullopt;
}

bool PermissionPolicy::isKorvantaCommand(std::string_view command, std::string_view cliPath) {
    std::string trimmed = TextRules::trimmed(command);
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
    for (const auto& prefix : prefixes) {
        if (!std::string_view(trimmed).starts_with(prefix)) {
            continue;
        }
        if (trimmed.size() == prefix.size() || trimmed[prefix.size()] == ' ' || trimmed[prefix.size()] == '\t') {
            return isSingleCommand(trimmed);
        }
    }
    return false;
}

bool PermissionPolicy::isReadOnlyCommand(std::string_view command) {
    std::string trimmed = TextRules::trimmed(command);
    if (!isSingleCommand(trimmed) || trimmed.find("<<") != std::string::npos) {
        return false;
    }
    auto split = shellWords(TextRules::scalars(trimmed));
    if (!split || split->words.empty()) {
        return false;
    }
    std::vector<std::string> words;
    for (const auto& word : split->words) {
        words.push_back(TextRules::utf8(word));
    }
    const std::string& name = words.front();
    if (!contains(readOnlyCommands, name)) {
        return false;
    }
    auto arguments = std::vector<std::string>(words.begin() + 1, words.end());
    // The option checks judge the words as written; a glob, brace or parameter expansion could
    // turn them into other words (a file named "-delete", "{-exec,…}").
    if (CommandOptions::checksOptions(name) && split->expands) {
        return false;
    }
    return CommandOptions::areSafe(name, arguments);
}

bool PermissionPolicy::isInStateFolder(std::string_view path) const {
    if (path.empty() || roots_.empty() || path.find('\0') != std::string_view::npos) {
        return false;
    }
    std::string absolute = path.front() == '/' ? std::string(path) : roots_.front() + "/" + std::string(path);
    std::string normal = ProjectStore::standardized(absolute).string();
    // The file the program will open: every component looked up in turn, ".." taken after the
    // links before it. Writing through a second hard link would change a file elsewhere.
    auto physical = PhysicalPath::resolve(absolute);
    if (!physical || (physical->exists && (!physical->isRegularFile || physical->linkCount != 1))) {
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
        if (realState->path == expectedState && physical->path.starts_with(expectedState + "/")) {
            return true;
        }
    }
    return false;
}

} // namespace korvanta::agent
