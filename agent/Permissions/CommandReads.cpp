#include "agent/Permissions/CommandReads.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "agent/Permissions/CommandOptions.hpp"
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
};

// The words one glob may stand for before they count as unknown.
constexpr std::size_t matchLimit = 4096;

// A run of folder names opened in one call: well under the longest path one call takes.
constexpr std::size_t runBytes = 3500;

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

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int fd() const { return fd_; }

private:
    int fd_;
};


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
        std::shared_ptr<Descriptor> folder;  // nothing when it cannot be opened here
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
        listing.folder = std::make_shared<Descriptor>(fd);
        buffer_.resize(32 * 1024);
        while (true) {
            const ssize_t size = ::getdents64(fd, buffer_.data(), buffer_.size());
            if (size < 0) {
                return listing;
            }
            if (size == 0) {
                break;
            }
            for (ssize_t at = 0; at < size;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + at);
                listing.names.emplace_back(entry->d_name);
                at += entry->d_reclen;
            }
        }
        listing.complete = true;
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
    std::shared_ptr<Descriptor> folder;
    std::string pending;
};

// The words a glob stands for, found the way the shells find them, one component at a time,
// with every folder opened relative to the one above it (so a deep pattern costs a lookup per
// level, not a walk from the top per level). Hidden names count too (a shell set up with dotglob
// or GLOB_DOTS matches them); "." and ".." only for a pattern that starts with a dot. Where
// nothing matches, bash hands the word over as it stands. Nothing when the walk would go over
// the budget, the pattern recurses ("**"), the folder a leading wildcard would list cannot be read
// here (the names there, "-" ones among them, are unknown), or a name found starts with "-" (the
// command would take it for an option).
std::optional<std::vector<std::string>> globWords(const std::u32string& text, const std::vector<bool>& expands,
                                                  const std::string& base, GlobBudget& budget, Listings& listings) {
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
    std::vector<Match> matches = {{"", std::make_shared<Descriptor>(top), std::move(folder)}};
    bool first = true;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t slash = text.find(U'/', start);
        std::size_t end = slash == std::u32string::npos ? text.size() : slash;
        std::u32string_view component = std::u32string_view(text).substr(start, end - start);
        if (!component.empty()) {
            bool glob = false;
            for (std::size_t i = start; i < end; ++i) {
                glob = glob || (expands[i] && isGlobScalar(text[i]));
                if (i + 1 < end && text[i] == U'*' && text[i + 1] == U'*' && expands[i]) {
                    return std::nullopt;
                }
            }
            if (!glob) {
                const std::string name = TextRules::utf8(component);
                for (auto& match : matches) {
                    match.written += name;
                    match.pending += (match.pending.empty() ? "" : "/") + name;
                }
            } else {
                const std::string pattern = patternOf(component, expands, start);
                const bool dotted = component.front() == U'.';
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
                        if (::fnmatch(pattern.c_str(), name.c_str(), 0) == 0) {
                            next.push_back({match.written + name, listing.folder, name});
                        }
                    }
                    if (next.size() > matchLimit) {
                        return std::nullopt;
                    }
                }
                matches = std::move(next);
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
        words.push_back(TextRules::utf8(text));
    }
    std::sort(words.begin(), words.end());
    return words;
}

// The words the shell hands the command for one word: "~" and "~/…" made the home folder, a glob
// made the names it matches. Nothing when they cannot be known: a parameter, a brace list, "~user",
// a zsh "=name", or an extended glob operator.
std::optional<std::vector<std::string>> expanded(const Word& word, const std::string& base, const std::string& home,
                                                 GlobBudget& budget, Listings& listings) {
    if (word.isLiteral()) {
        return std::vector<std::string>{word.utf8()};
    }
    std::u32string text = word.text;
    std::vector<bool> expands = word.expands;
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
    return globWords(text, expands, base, budget, listings);
}

} // namespace

bool CommandReads::hasHarmlessOptions(const std::vector<Word>& words) {
    if (words.empty() || !words.front().isLiteral()) {
        return false;
    }
    const std::string name = words.front().utf8();
    const bool reads = CommandOptions::readsFiles(name);
    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i].isLiteral()) {
            arguments.push_back(words[i].utf8());
        } else if (reads) {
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
    if (!CommandOptions::readsFiles(name)) {
        return hasHarmlessOptions(words);
    }
    const std::string base = policy.absolute("");
    GlobBudget budget;
    Listings listings;
    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < words.size(); ++i) {
        auto made = expanded(words[i], base, policy.secrets().home(), budget, listings);
        if (!made) {
            return false;
        }
        arguments.insert(arguments.end(), std::make_move_iterator(made->begin()), std::make_move_iterator(made->end()));
    }
    auto reading = CommandOptions::read(name, arguments);
    if (!reading || reading->followsLinks) {
        return false;
    }
    if (reading->files.size() + reading->searched.size() > PermissionPolicy::pathBudget) {
        return false;
    }
    const SecretPaths::Check check = policy.secrets().check();
    auto reaches = [&](const std::string& path, bool recursive) {
        return check.reaches(policy.absolute(path), recursive);
    };
    auto readsNone = [&](const std::vector<std::string>& files) {
        return std::none_of(files.begin(), files.end(), [&](const std::string& path) { return reaches(path, false); });
    };
    if (!readsNone(reading->files) || std::any_of(reading->searched.begin(), reading->searched.end(),
                                                  [&](const std::string& path) { return reaches(path, true); })) {
        return false;
    }
    // The names a list holds are read like operands; a list is opened only once it was judged
    // itself.
    std::vector<std::string> listed;
    const std::size_t named = reading->files.size() + reading->searched.size();
    for (const auto& list : reading->lists) {
        auto names = list.read(policy);
        if (!names || named + listed.size() + names->size() > PermissionPolicy::pathBudget) {
            return false;
        }
        listed.insert(listed.end(), std::make_move_iterator(names->begin()), std::make_move_iterator(names->end()));
    }
    return readsNone(listed);
}

} // namespace korvanta::agent
