#include "agent/Permissions/CommandReads.hpp"

#include <dirent.h>
#include <fnmatch.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/Permissions/PermissionPolicy.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta::agent {

namespace {

// The read-only commands that show what files hold (or a digest of it).
constexpr std::string_view contentReaders[] = {"cat", "head", "tail", "wc", "file", "rg", "grep",
                                               "egrep", "fgrep", "shasum", "md5", "sips", "mdls"};
// Those that search folders: a folder operand is read through.
constexpr std::string_view searchers[] = {"rg", "grep", "egrep", "fgrep"};

template <std::size_t N>
bool contains(const std::string_view (&set)[N], std::string_view text) {
    return std::find(std::begin(set), std::end(set), text) != std::end(set);
}

// Directory entries a glob may look at before its reach counts as unknown.
constexpr std::size_t globBudget = 4096;

// A stretch of a word that may name a file, with what the shell may replace in it.
struct Piece {
    std::u32string text;
    std::vector<bool> expands;

    Piece from(std::size_t start) const {
        return {text.substr(start), std::vector<bool>(expands.begin() + static_cast<std::ptrdiff_t>(start), expands.end())};
    }
};

// The stretches of a word that may name a file: the word itself, or for an option word the
// value after its first "=" and the text from its first "/" (an attached value such as
// "-f/path").
std::vector<Piece> piecesOf(const ShellCommand::Word& word) {
    Piece whole{word.text, word.expands};
    if (word.text.empty() || word.text.front() != U'-' || word.expands.front()) {
        return {whole};
    }
    std::vector<Piece> out;
    if (auto equals = word.text.find(U'='); equals != std::u32string::npos) {
        out.push_back(whole.from(equals + 1));
    }
    if (auto slash = word.text.find(U'/'); slash != std::u32string::npos) {
        out.push_back(whole.from(slash));
    }
    return out;
}

bool isGlobScalar(char32_t c) { return c == U'*' || c == U'?' || c == U'['; }

// A component of a glob as an fnmatch pattern: quoted special scalars escaped.
std::string patternOf(std::u32string_view text, const std::vector<bool>& expands, std::size_t offset) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if ((isGlobScalar(c) || c == U'\\') && !expands[offset + i]) {
            out += U'\\';
        }
        out += c;
    }
    return TextRules::utf8(out);
}

struct FolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

// Every path a word with globs can name, found the way the shells look them up: one component
// at a time. Hidden names count too (a shell set up with dotglob or GLOB_DOTS matches them);
// "." and ".." only for a pattern that starts with a dot. Nothing when the search would look at
// more than the budget, or the glob recurses ("**").
std::optional<std::vector<std::string>> globMatches(const Piece& piece, const PermissionPolicy& policy) {
    std::vector<std::string> current = {piece.text.front() == U'/' ? std::string("/") : policy.absolute("")};
    std::size_t budget = globBudget;
    std::size_t start = 0;
    while (start <= piece.text.size()) {
        std::size_t slash = piece.text.find(U'/', start);
        std::size_t end = slash == std::u32string::npos ? piece.text.size() : slash;
        std::u32string_view component = std::u32string_view(piece.text).substr(start, end - start);
        if (!component.empty()) {
            bool glob = false;
            for (std::size_t i = start; i < end; ++i) {
                glob = glob || (piece.expands[i] && isGlobScalar(piece.text[i]));
                if (i + 1 < end && piece.text[i] == U'*' && piece.text[i + 1] == U'*' && piece.expands[i]) {
                    return std::nullopt;
                }
            }
            std::vector<std::string> next;
            if (!glob) {
                std::string name = TextRules::utf8(component);
                for (const auto& path : current) {
                    next.push_back(path + (path.back() == '/' ? "" : "/") + name);
                }
            } else {
                const std::string pattern = patternOf(component, piece.expands, start);
                const bool dotted = component.front() == U'.';
                for (const auto& path : current) {
                    std::unique_ptr<DIR, FolderCloser> folder(::opendir(path.c_str()));
                    if (!folder) {
                        continue;
                    }
                    while (const dirent* entry = ::readdir(folder.get())) {
                        if (budget-- == 0) {
                            return std::nullopt;
                        }
                        std::string_view name = entry->d_name;
                        if ((name == "." || name == "..") && !dotted) {
                            continue;
                        }
                        if (::fnmatch(pattern.c_str(), entry->d_name, 0) == 0) {
                            next.push_back(path + (path.back() == '/' ? "" : "/") + std::string(name));
                        }
                    }
                }
            }
            current = std::move(next);
            if (current.size() > globBudget) {
                return std::nullopt;
            }
        }
        if (slash == std::u32string::npos) {
            break;
        }
        start = slash + 1;
    }
    // Where nothing matches, bash passes the word on as it stands.
    current.push_back(policy.absolute(TextRules::utf8(piece.text)));
    return current;
}

// The files a piece names, "~" taken as the home folder; nothing when they cannot be known.
std::optional<std::vector<std::string>> pathsOf(Piece piece, const PermissionPolicy& policy) {
    if (piece.text.empty()) {
        return std::vector<std::string>{};
    }
    if (piece.expands.front() && piece.text.front() == U'~') {
        if (piece.text.size() > 1 && piece.text[1] != U'/') {
            return std::nullopt;  // another user's home, or a zsh directory stack entry
        }
        std::u32string home = TextRules::scalars(policy.secrets().home());
        piece.text.replace(0, 1, home);
        piece.expands.erase(piece.expands.begin());
        piece.expands.insert(piece.expands.begin(), home.size(), false);
    }
    bool glob = false;
    for (std::size_t i = 0; i < piece.text.size(); ++i) {
        if (!piece.expands[i]) {
            continue;
        }
        if (!isGlobScalar(piece.text[i])) {
            return std::nullopt;  // a parameter, a brace list or a tilde further in
        }
        glob = true;
    }
    if (!glob) {
        return std::vector<std::string>{policy.absolute(TextRules::utf8(piece.text))};
    }
    return globMatches(piece, policy);
}

// Whether the search follows links it meets inside the folders it reads.
bool followsLinks(std::string_view command, const std::vector<ShellCommand::Word>& words) {
    const bool ripgrep = command == "rg";
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string word = words[i].utf8();
        if (word == "--") {
            break;
        }
        if (word == (ripgrep ? "--follow" : "--dereference-recursive")) {
            return true;
        }
        if (word.size() > 1 && word[0] == '-' && word[1] != '-' && word.find(ripgrep ? 'L' : 'R') != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

bool CommandReads::couldReadSecret(const std::vector<ShellCommand::Word>& words, const PermissionPolicy& policy) {
    if (words.empty()) {
        return false;
    }
    const std::string name = words.front().utf8();
    if (!contains(contentReaders, name)) {
        return false;
    }
    const bool searches = contains(searchers, name);
    if (searches && followsLinks(name, words)) {
        return true;
    }
    std::vector<std::string> paths;
    if (searches) {
        paths.push_back(policy.absolute("."));  // a search without folders reads the working folder
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
        for (const Piece& piece : piecesOf(words[i])) {
            auto named = pathsOf(piece, policy);
            if (!named) {
                return true;
            }
            paths.insert(paths.end(), named->begin(), named->end());
            if (paths.size() > PermissionPolicy::pathBudget) {
                return true;
            }
        }
    }
    const SecretPaths::Check check = policy.secrets().check();
    return std::any_of(paths.begin(), paths.end(), [&](const std::string& path) {
        return check.reaches(path, searches);
    });
}

} // namespace korvanta::agent
