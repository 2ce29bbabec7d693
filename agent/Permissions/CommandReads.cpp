#include "agent/Permissions/CommandReads.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "agent/Permissions/CommandOptions.hpp"
#include "agent/Permissions/FolderDescriptor.hpp"
#include "agent/Permissions/FolderEntries.hpp"
#include "agent/Permissions/FreeReads.hpp"
#include "agent/Permissions/GlobPattern.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta::agent {

namespace {

using Word = ShellCommand::Word;

// What the globs of one call may look at before their words count as unknown: folders opened
// and directory entries read, over all of them. A judgement must stay quick however deep or wide
// the folders a pattern names.
struct GlobBudget {
    std::size_t folders = 256;
    std::size_t entries = 4096;
    // Steps of matching names against patterns.
    std::size_t matching = std::size_t{1} << 20;
    // The words one glob may stand for before they count as unknown.
    std::size_t words = 4096;
};

// What the globs of one call may read beyond the words they become.
struct GlobReads {
    // Folders below which a glob that matched nothing here could have matched in the shell: the
    // ones its first wildcard would list. Each is judged with everything beneath it.
    std::vector<std::string> folders;
    // The words of globs that matched, and their text as written. The shell may take only some
    // of them and hands them over sorted in the user's locale, maybe in another order than here,
    // so any of them may land where the pattern goes: each is judged as read.
    std::vector<std::string> words;
};

// A run of folder names opened in one call: well under the longest path one call takes.
constexpr std::size_t runBytes = 3500;

bool isGlobScalar(char32_t c) { return c == U'*' || c == U'?' || c == U'['; }



// Opens the folder `relative` (names joined by "/", "" for the folder itself) below `folder`, for
// reading. Plain links are followed, as the shell follows them; the process file system's own
// links (a process's folder, its open files) are not: what they lead to here is not what they lead
// to for the agent. A path longer than one call takes is opened a run of names at a time.
int openFolder(int folder, const std::string& relative) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (relative.empty()) {
        return ::openat(folder, ".", flags);
    }
    int current = folder;
    bool own = false;
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.size();
        if (end - start > runBytes) {
            end = relative.rfind('/', start + runBytes);
            if (end == std::string::npos || end <= start) {
                end = relative.find('/', start);
                end = end == std::string::npos ? relative.size() : end;
            }
        }
        const std::string run = relative.substr(start, end - start);
        open_how how{};
        how.flags = static_cast<unsigned long long>(flags);
        how.resolve = RESOLVE_NO_MAGICLINKS;
        long next = ::syscall(SYS_openat2, current, run.c_str(), &how, sizeof how);
        if (next < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG)) {
            next = ::openat(current, run.c_str(), flags);
        }
        if (own) {
            ::close(current);
        }
        if (next < 0) {
            return -1;
        }
        current = static_cast<int>(next);
        own = true;
        start = end + 1;
    }
    return current;
}

// The folders the globs of one call have listed, by their text (as the word spells the way to
// them, from the working folder or "/"): several words that name the same folder open and read
// it once. Each listing still counts against the budget every time a word uses it, so a call is
// judged the same however its words share folders.
class Listings {
public:
    struct Listing {
        std::shared_ptr<FolderDescriptor> folder;  // nothing when it cannot be opened here
        std::vector<std::string> names;      // every entry, "." and ".." included
        bool complete = false;               // the whole folder was read
    };

    // The folder `relative` below `above`, known by `text`.
    const Listing& list(const std::string& text, int above, const std::string& relative) {
        auto [found, added] = listings_.try_emplace(text);
        Listing& listing = found->second;
        if (!added) {
            return listing;
        }
        const int fd = openFolder(above, relative);
        if (fd < 0) {
            return listing;
        }
        listing.folder = std::make_shared<FolderDescriptor>(fd);
        // "." and ".." stay: a pattern such as ".*" matches them in the shells.
        const auto end = FolderEntries::each(fd, buffer_, [&](const dirent64&, std::string_view name) {
            listing.names.emplace_back(name);
            return true;
        }, FolderEntries::Dots::keep);
        listing.complete = end == FolderEntries::End::read;
        return listing;
    }

private:
    std::unordered_map<std::string, Listing> listings_;
    std::vector<char> buffer_;
};

// One word the glob may become, while the walk goes on: the text so far as the shell would hand
// it over, the last folder opened on the way and the names after it not yet looked up.
struct Match {
    std::string written;
    std::shared_ptr<FolderDescriptor> folder;
    std::string pending;
};

// The words a glob stands for, found the way the shells find them, one component at a time,
// with every folder opened relative to the one above it (so a deep pattern costs a lookup per
// level, not a walk from the top per level). Hidden names count too (a shell set up with dotglob
// or GLOB_DOTS matches them); "." and ".." only for a pattern that starts with a dot. Names are
// matched as either shell could match them (GlobPattern), so none the shell finds is missed; a
// name with letters is looked up in its folder's listing too (in either case). Where nothing
// matches, bash hands the word over as it stands, and the folders its first wildcard lists (or
// the path as far as its names were found) go to `reads`: a name this walk did not see there
// (made after it) could be read. Nothing when the walk would go over the budget, the pattern
// recurses ("**"), a component is one the shells may read differently, the folder a leading
// wildcard would list cannot be read here (the names there, "-" ones among them, are unknown),
// a name found starts with "-" (the command would take it for an option), or a glob that matched
// nothing could have climbed out of its folder through "..".
std::optional<std::vector<std::string>> globWords(const std::u32string& text, const std::vector<bool>& expands,
                                                  const std::vector<bool>& quoted, const std::string& base,
                                                  GlobBudget& budget, Listings& listings, GlobReads& reads) {
    const bool absolute = !text.empty() && text.front() == U'/';
    if (!absolute && (base.empty() || base.front() != '/')) {
        return std::nullopt;
    }
    // Where a relative word's folders lie, for knowing them by their text.
    const std::string prefix = base.ends_with('/') ? base : base + "/";
    int top = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) {
        return std::nullopt;
    }
    std::string folder = absolute ? std::string() : base.substr(1);
    while (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    std::vector<Match> matches = {{"", std::make_shared<FolderDescriptor>(top), std::move(folder)}};
    bool first = true;
    // "**" recurses in zsh, and in bash with globstar. A pattern the shells may read differently
    // asks even where the walk would find nothing before it.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == U'*' && text[i + 1] == U'*' && expands[i] && expands[i + 1]) {
            return std::nullopt;
        }
    }
    // Each component's pattern, in order (a name without operators is one too, for its other
    // cases).
    std::vector<GlobPattern> patterns;
    for (std::size_t from = 0; from <= text.size();) {
        const std::size_t slash = std::min(text.find(U'/', from), text.size());
        auto pattern = GlobPattern::compile(std::u32string_view(text).substr(from, slash - from), quoted, from);
        if (!pattern) {
            return std::nullopt;
        }
        patterns.push_back(std::move(*pattern));
        from = slash + 1;
    }
    std::size_t componentIndex = 0;
    // The folders the first wildcard lists, and where the walk found nothing, as the word spells
    // them: where a glob that matched nothing could have matched.
    std::optional<std::vector<std::string>> wildcardFolders;
    std::vector<std::string> emptiedAt;
    bool climbs = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t slash = text.find(U'/', start);
        std::size_t end = slash == std::u32string::npos ? text.size() : slash;
        std::u32string_view component = std::u32string_view(text).substr(start, end - start);
        const GlobPattern& compiled = patterns[componentIndex++];
        if (!component.empty()) {
            bool glob = false;
            bool letters = false;
            for (std::size_t i = start; i < end; ++i) {
                glob = glob || (expands[i] && isGlobScalar(text[i]));
                letters = letters || text[i] >= 0x80 || (text[i] >= U'a' && text[i] <= U'z') ||
                          (text[i] >= U'A' && text[i] <= U'Z');
            }
            if (!glob && !letters) {
                const std::string name = TextRules::utf8(component);
                for (auto& match : matches) {
                    match.written += name;
                    match.pending += (match.pending.empty() ? "" : "/") + name;
                }
            } else {
                // zsh with NO_CASE_GLOB matches every component of a glob word in either case,
                // quoted text and the home folder of "~" included: a name is looked up by
                // listing its folder too.
                const GlobPattern* pattern = &compiled;
                std::vector<std::string> listed;
                for (const auto& match : matches) {
                    listed.push_back(match.written);
                }
                if (glob && !wildcardFolders) {
                    wildcardFolders = listed;
                }
                const bool dotted = pattern->startsWithDot();
                if (dotted) {
                    std::size_t work = budget.matching;
                    climbs = climbs || pattern->mayMatch("..", work).value_or(true);
                }
                const bool leadingWildcard = first && !absolute && expands[start] && isGlobScalar(text[start]);
                std::vector<Match> next;
                for (const auto& match : matches) {
                    if (budget.folders == 0) {
                        return std::nullopt;
                    }
                    --budget.folders;
                    const std::string& folderText = absolute ? match.written : prefix + match.written;
                    const auto& listing = listings.list(folderText, match.folder->fd(), match.pending);
                    if (!listing.folder) {
                        if (leadingWildcard) {
                            return std::nullopt;
                        }
                        continue;
                    }
                    if (!listing.complete) {
                        return std::nullopt;
                    }
                    for (const std::string& name : listing.names) {
                        if (budget.entries == 0) {
                            return std::nullopt;
                        }
                        --budget.entries;
                        if ((name == "." || name == "..") && !dotted) {
                            continue;
                        }
                        const auto matched = pattern->mayMatch(name, budget.matching);
                        if (!matched) {
                            return std::nullopt;
                        }
                        if (*matched) {
                            next.push_back({match.written + name, listing.folder, name});
                        }
                    }
                    if (next.size() > budget.words) {
                        return std::nullopt;
                    }
                }
                matches = std::move(next);
                if (matches.empty()) {
                    // A name found in no case: what could be read is what it names as written.
                    if (!glob) {
                        for (auto& folder : listed) {
                            folder += TextRules::utf8(component);
                        }
                    }
                    emptiedAt = std::move(listed);
                    break;
                }
            }
            first = false;
        }
        if (slash == std::u32string::npos) {
            break;
        }
        for (auto& match : matches) {
            match.written += '/';
        }
        start = slash + 1;
    }
    std::vector<std::string> words;
    words.reserve(matches.size());
    for (auto& match : matches) {
        // A name starting with "-" would reach the command as an option.
        if (match.written.starts_with('-')) {
            return std::nullopt;
        }
        words.push_back(std::move(match.written));
    }
    if (words.empty()) {
        if (climbs) {
            return std::nullopt;
        }
        for (auto& folder : wildcardFolders ? *wildcardFolders : emptiedAt) {
            reads.folders.push_back(folder.empty() ? std::string(".") : std::move(folder));
        }
        words.push_back(TextRules::utf8(text));
        return words;
    }
    // The shell may take fewer of the names than were found here, even none: then bash hands
    // the word over as it stands. (Their order is the shell's locale's: here they stay in the
    // folder's order.)
    reads.words.insert(reads.words.end(), words.begin(), words.end());
    reads.words.push_back(TextRules::utf8(text));
    return words;
}

// The words the shell hands the command for one word: "~" and "~/…" made the home folder, a glob
// made the names it matches. Nothing when they cannot be known: a parameter, a brace list, "~user",
// a zsh "=name", or an extended glob operator.
std::optional<std::vector<std::string>> expanded(const Word& word, const std::string& base, const std::string& home,
                                                 GlobBudget& budget, Listings& listings, GlobReads& reads) {
    if (word.isLiteral()) {
        return std::vector<std::string>{word.utf8()};
    }
    std::u32string text = word.text;
    std::vector<bool> expands = word.expands;
    std::vector<bool> quoted = word.quoted;
    if (quoted.size() != text.size()) {
        return std::nullopt;
    }
    if (expands.front() && text.front() == U'~') {
        if (text.size() > 1 && text[1] != U'/') {
            return std::nullopt;  // another user's home, or a zsh directory stack entry
        }
        if (home.empty() || home.front() != '/') {
            return std::nullopt;
        }
        std::u32string folder = TextRules::scalars(home);
        text.replace(0, 1, folder);
        expands.erase(expands.begin());
        expands.insert(expands.begin(), folder.size(), false);
        quoted.erase(quoted.begin());
        quoted.insert(quoted.begin(), folder.size(), true);
    }
    bool glob = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!expands[i]) {
            continue;
        }
        if (!isGlobScalar(text[i])) {
            return std::nullopt;
        }
        glob = true;
    }
    if (!glob) {
        return std::vector<std::string>{TextRules::utf8(text)};
    }
    return globWords(text, expands, quoted, base, budget, listings, reads);
}

// The shell expands the word as a glob (an unquoted "*", "?" or "[").
bool isGlob(const Word& word) {
    for (std::size_t i = 0; i < word.text.size(); ++i) {
        if (word.expands[i] && isGlobScalar(word.text[i])) {
            return true;
        }
    }
    return false;
}

bool isSearch(std::string_view name) { return name == "grep" || name == "egrep" || name == "fgrep" || name == "rg"; }

// The commands that show names, sizes, times or link targets and read no file's content.
bool showsNamesOnly(std::string_view name) {
    return name == "ls" || name == "stat" || name == "du" || name == "find" || name == "realpath" ||
           name == "readlink";
}

// The commands that list the working folder when no folder is left to them.
bool listsHereByDefault(std::string_view name) { return name == "ls" || name == "du" || name == "find"; }

// The names of a glob (at most this many) a command that shows names may be given.
constexpr std::size_t namesBudget = 1024;

// Adds the words of the call's globs that matched to what it reads (as searched by a search, as
// looked at by a command that shows names, else as files read): whatever the shell takes of them
// may land in any place.
void addGlobReads(CommandOptions::Reading& reading, const GlobReads& reads, std::string_view name) {
    std::unordered_set<std::string> judged(reading.files.begin(), reading.files.end());
    judged.insert(reading.searched.begin(), reading.searched.end());
    judged.insert(reading.looked.begin(), reading.looked.end());
    std::vector<std::string>& to = isSearch(name) ? reading.searched : showsNamesOnly(name) ? reading.looked : reading.files;
    for (const auto& word : reads.words) {
        if (judged.insert(word).second) {
            to.push_back(word);
        }
    }
}



// The shell refuses none of the words, but the command does: an option at the end misses its
// value (the words read with one more word after them are read, that word as the value). It
// reads nothing then.
bool missesLastValue(std::string_view name, std::vector<std::string> arguments) {
    arguments.emplace_back("x");
    auto reading = CommandOptions::read(name, arguments);
    return reading && std::find(reading->values.begin(), reading->values.end(), arguments.size() - 1) !=
                          reading->values.end();
}

// How many ways of reading one call's glob words are tried before it asks.
constexpr std::size_t readingsLimit = 64;

// What the command reads, however the shell hands over its glob words. Each glob may become any
// number of the names found for it (the shell may take fewer of them, in another order), its text
// as written, or nothing at all (nullglob, NULL_GLOB): its words never start with "-", so the
// options stay where they are, but a glob that vanishes moves the words after it. Where it stands
// as an option's value, or where its place decides the words after it (a search's pattern), the
// call is read with it gone as well, and so on for the words that take its place. An option's
// value that may come from a glob may be any of its words: one that names a file to read asks,
// one that names none (a pattern, a name to match) is harmless whatever it is. A search whose
// folders all come from globs may be left with none, and search the working folder. Nothing
// when some reading asks, or when there are too many readings to try.
std::optional<CommandOptions::Reading> readEveryWay(const std::string& name, const std::vector<std::string>& arguments,
                                                    const std::vector<int>& fromGlob, int globs) {
    CommandOptions::Reading all;
    std::unordered_set<std::string> known;
    auto merge = [&](std::vector<std::string>& to, std::vector<std::string>& from) {
        const char* kind = &to == &all.files ? "f" : &to == &all.searched ? "s" : "l";
        for (auto& path : from) {
            if (known.insert(kind + path).second) {
                to.push_back(std::move(path));
            }
        }
    };
    std::vector<std::vector<bool>> pending = {std::vector<bool>(static_cast<std::size_t>(globs), false)};
    std::set<std::vector<bool>> tried = {pending.front()};
    while (!pending.empty()) {
        const std::vector<bool> gone = std::move(pending.back());
        pending.pop_back();
        std::vector<std::string> words;
        std::vector<int> origin;
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            if (fromGlob[i] < 0 || !gone[static_cast<std::size_t>(fromGlob[i])]) {
                words.push_back(arguments[i]);
                origin.push_back(fromGlob[i]);
            }
        }
        auto reading = CommandOptions::read(name, words);
        if (!reading) {
            // Only a glob gone can leave an option without its value.
            if (std::find(gone.begin(), gone.end(), true) != gone.end() && missesLastValue(name, words)) {
                continue;
            }
            return std::nullopt;
        }
        if (reading->followsLinks) {
            return std::nullopt;
        }
        auto without = [&](std::size_t at) {
            const int glob = origin[at];
            if (glob < 0 || gone[static_cast<std::size_t>(glob)]) {
                return true;
            }
            std::vector<bool> next = gone;
            next[static_cast<std::size_t>(glob)] = true;
            if (tried.insert(next).second) {
                if (tried.size() > readingsLimit) {
                    return false;
                }
                pending.push_back(std::move(next));
            }
            return true;
        };
        for (const std::size_t at : reading->values) {
            if (origin[at] < 0) {
                continue;
            }
            const bool readsValue =
                std::find(reading->fileValues.begin(), reading->fileValues.end(), at) != reading->fileValues.end();
            if (readsValue || !without(at)) {
                return std::nullopt;
            }
        }
        for (const std::size_t at : reading->anchors) {
            if (!without(at)) {
                return std::nullopt;
            }
        }
        if (isSearch(name) || listsHereByDefault(name)) {
            std::unordered_set<std::string> globWords;
            for (std::size_t i = 0; i < words.size(); ++i) {
                if (origin[i] >= 0) {
                    globWords.insert(words[i]);
                }
            }
            auto& folders = isSearch(name) ? reading->searched : reading->looked;
            if (std::all_of(folders.begin(), folders.end(),
                            [&](const std::string& path) { return globWords.contains(path); })) {
                folders.emplace_back(".");
            }
        }
        merge(all.files, reading->files);
        merge(all.searched, reading->searched);
        merge(all.looked, reading->looked);
        all.looksBelow = all.looksBelow || reading->looksBelow;
        for (auto& list : reading->lists) {
            if (std::find(all.lists.begin(), all.lists.end(), list) == all.lists.end()) {
                all.lists.push_back(std::move(list));
            }
        }
    }
    return all;
}

} // namespace

bool CommandReads::hasHarmlessOptions(const std::vector<Word>& words) {
    if (words.empty() || !words.front().isLiteral()) {
        return false;
    }
    const std::string name = words.front().utf8();
    const bool namesFiles = CommandOptions::namesFiles(name);
    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i].isLiteral()) {
            arguments.push_back(words[i].utf8());
        } else if (namesFiles) {
            return false;
        } else {
            // Every option of these commands is harmless: whatever the word becomes, the call stays
            // harmless, and an operand in its place reads the options around it as the tool will.
            arguments.emplace_back("x");
        }
    }
    return CommandOptions::areSafe(name, arguments);
}

bool CommandReads::isHarmless(const std::vector<Word>& words, const PermissionPolicy& policy) {
    if (words.empty() || !words.front().isLiteral()) {
        return false;
    }
    const std::string name = words.front().utf8();
    if (!CommandOptions::namesFiles(name)) {
        return hasHarmlessOptions(words);
    }
    const std::string base = policy.absolute("");
    // The commands that show names look at every word of a glob, and may be given many of them;
    // the others read every word, and no more of them than one command may name.
    const bool showsNames = showsNamesOnly(name);
    GlobBudget budget;
    budget.words = showsNames ? namesBudget : PermissionPolicy::pathBudget;
    Listings listings;
    GlobReads globReads;
    std::vector<std::string> arguments;
    // Per argument: the glob word it comes from, or none.
    std::vector<int> fromGlob;
    int globs = 0;
    for (std::size_t i = 1; i < words.size(); ++i) {
        auto made = expanded(words[i], base, policy.secrets().home(), budget, listings, globReads);
        if (!made || globReads.words.size() > budget.words) {
            return false;
        }
        fromGlob.resize(fromGlob.size() + made->size(), isGlob(words[i]) ? globs++ : -1);
        arguments.insert(arguments.end(), std::make_move_iterator(made->begin()), std::make_move_iterator(made->end()));
    }
    auto reading = readEveryWay(name, arguments, fromGlob, globs);
    if (!reading) {
        return false;
    }
    addGlobReads(*reading, globReads, name);
    const std::size_t named = reading->files.size() + reading->searched.size() + globReads.folders.size();
    if (named > PermissionPolicy::pathBudget || reading->looked.size() > namesBudget) {
        return false;
    }
    FreeReads reads = policy.freeReads();
    using Reach = FreeReads::Reach;
    auto allAllowed = [&](const std::vector<std::string>& paths, Reach reach) {
        return std::all_of(paths.begin(), paths.end(),
                           [&](const std::string& path) { return reads.allows(policy.absolute(path), reach); });
    };
    // The folders of globs that matched nothing: a name made there before the command runs
    // could match, anything beneath them.
    if (!allAllowed(reading->files, Reach::file) || !allAllowed(reading->searched, Reach::search) ||
        !allAllowed(reading->looked, reading->looksBelow ? Reach::namesBelow : Reach::names) ||
        !allAllowed(globReads.folders, Reach::namesBelow)) {
        return false;
    }
    // The names a list holds are read like operands; a list is opened only once it was judged
    // itself.
    std::vector<std::string> listed;
    for (const auto& list : reading->lists) {
        auto names = list.read(policy);
        if (!names || named + listed.size() + names->size() > PermissionPolicy::pathBudget) {
            return false;
        }
        listed.insert(listed.end(), std::make_move_iterator(names->begin()), std::make_move_iterator(names->end()));
    }
    return allAllowed(listed, Reach::file);
}

} // namespace korvanta::agent
