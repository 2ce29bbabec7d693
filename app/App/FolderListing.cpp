#include "app/App/FolderListing.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <numeric>
#include <string_view>
#include <unordered_set>

#include <sys/stat.h>

#include "core/Base/ErrorText.hpp"
#include "core/Base/LocalizedCompare.hpp"
#include "core/Base/OutsideText.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta::app {

namespace fs = std::filesystem;

namespace {

// How often a long read asks whether it is still wanted.
constexpr std::size_t askEvery = 512;

std::string oneLine(std::string_view text) {
    std::string plain = OutsideText::plain(text);
    std::replace_if(plain.begin(), plain.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
    return plain;
}

std::string inQuotes(std::string_view text) { return "\"" + oneLine(text) + "\""; }

// A C0 control (a line break, a tab, a null), DEL, or a C1 control in UTF-8 (U+0080 to U+009F).
bool hasControlCharacter(std::string_view name) {
    for (std::size_t at = 0; at < name.size(); ++at) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte < 0x20 || byte == 0x7f ||
            (byte == 0xc2 && at + 1 < name.size() && (static_cast<unsigned char>(name[at + 1]) & 0xe0) == 0x80)) {
            return true;
        }
    }
    return false;
}

bool isFolder(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes the folder `name` in `folder`; the words for why it could not be made, else nothing.
// ENOENT (the folder itself is gone) comes back as nothing made and no words: the caller goes on
// to the folder above as for any folder that is gone.
std::optional<std::string> make(const fs::path& folder, const std::string& name, bool& made) {
    made = false;
    if (auto problem = FolderListing::nameProblem(name)) {
        return problem;
    }
    const fs::path path = folder / name;
    if (::mkdir(path.c_str(), 0777) == 0) {
        made = true;
        return std::nullopt;
    }
    const int error = errno;
    switch (error) {
    case EEXIST:
        return "There is already " + std::string(isFolder(path) ? "a folder" : "a file") + " named " + inQuotes(name) +
               " here.";
    case EACCES:
    case EPERM:
        return std::string("You don't have permission to make a folder here.");
    case ENAMETOOLONG:
        return std::string("That name is too long for a folder here.");
    case ENOENT:
        return std::nullopt;
    default:
        return "Couldn't make the folder: " + ErrorText::of(error) + ".";
    }
}

} // namespace

std::string FolderListing::shown(const fs::path& path) { return oneLine(path.native()); }

fs::path FolderListing::normal(const fs::path& path) {
    fs::path folder = path.lexically_normal();
    if (folder.has_relative_path() && !folder.has_filename()) {
        folder = folder.parent_path();
    }
    return folder;
}

std::optional<std::string> FolderListing::nameProblem(std::string_view name) {
    if (name.find_first_not_of(" \t") == std::string_view::npos) {
        return "Give the new folder a name.";
    }
    if (name.find('/') != std::string_view::npos) {
        return "A folder's name can't contain \"/\".";
    }
    if (hasControlCharacter(name)) {
        return "A folder's name can't contain control characters, such as a line break or a tab.";
    }
    if (name == "." || name == "..") {
        return "\".\" and \"..\" can't be a folder's name.";
    }
    if (name.size() > NAME_MAX) {
        return "That name is too long: a folder's name can have at most " + std::to_string(NAME_MAX) + " bytes.";
    }
    return std::nullopt;
}

std::vector<FolderListing::Entry> FolderListing::entries(const fs::path& folder, bool hidden, std::string& problem,
                                                         const std::function<bool()>& superseded) {
    problem.clear();
    std::vector<Entry> found;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        problem = error == std::errc::permission_denied || error == std::errc::operation_not_permitted
                      ? "You don't have permission to look inside this folder."
                      : "Couldn't read this folder: " + ErrorText::of(error) + ".";
        return found;
    }
    std::size_t seen = 0;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            problem = "Couldn't read all of this folder: " + ErrorText::of(error) + ".";
            break;
        }
        if (++seen % askEvery == 0 && superseded && superseded()) {
            return {};
        }
        std::string name = it->path().filename().native();
        const bool dotted = !name.empty() && name.front() == '.';
        // A link to a folder is a folder here too.
        std::error_code kind;
        if (name.empty() || (dotted && !hidden) || !it->is_directory(kind)) {
            continue;
        }
        std::string plain = oneLine(name);
        // Told apart from a folder whose name has U+FFFD where this one has bytes of no letter.
        if (TextRules::validUTF8(name) != name) {
            plain += " (invalid encoding)";
        }
        found.push_back(Entry{std::move(name), std::move(plain), dotted});
    }
    // Sorted by keys made once per name: the user's order, then the bytes between names that
    // order the same.
    std::vector<std::string> keys;
    keys.reserve(found.size());
    for (std::size_t index = 0; index < found.size(); ++index) {
        if (index % askEvery == 0 && superseded && superseded()) {
            return {};
        }
        keys.push_back(LocalizedCompare::sortKey(found[index].name));
    }
    std::vector<std::size_t> order(found.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (keys[a] != keys[b]) {
            return keys[a] < keys[b];
        }
        return found[a].name < found[b].name;
    });
    std::vector<Entry> sorted;
    sorted.reserve(found.size());
    for (std::size_t index : order) {
        sorted.push_back(std::move(found[index]));
    }
    return sorted;
}

FolderListing::Result FolderListing::read(const Request& request, const std::function<bool()>& superseded) {
    Result result;
    fs::path wanted = request.wanted.is_absolute() ? normal(request.wanted) : fs::path();
    if (request.goal == Goal::typed) {
        struct stat info {};
        if (wanted.empty() || ::stat(wanted.c_str(), &info) != 0) {
            const int error = wanted.empty() ? ENOENT : errno;
            result.moved = false;
            result.notice = error == ENOENT || error == ENOTDIR
                                ? "There is no folder at " + inQuotes(wanted.native()) + "."
                                : "Couldn't reach " + inQuotes(wanted.native()) + ": " + ErrorText::of(error) + ".";
            return result;
        }
        if (!S_ISDIR(info.st_mode)) {
            result.moved = false;
            result.notice = inQuotes(wanted.native()) + " is a file, not a folder.";
            return result;
        }
    }
    if (request.make && !wanted.empty()) {
        bool made = false;
        if (auto problem = make(wanted, *request.make, made)) {
            result.notice = *problem;
        }
        if (made) {
            result.made = request.make;
        }
    }
    fs::path folder = wanted;
    while (!folder.empty() && !isFolder(folder)) {
        folder = folder.has_relative_path() ? folder.parent_path() : fs::path();
    }
    if (folder.empty()) {
        folder = isFolder(request.home) ? normal(request.home) : fs::path("/");
    }
    if (folder != wanted && request.goal != Goal::nearest && !wanted.empty()) {
        result.notice = inQuotes(wanted.native()) + " is gone; this is the nearest folder above it.";
    }
    result.folder = folder;
    result.entries = entries(folder, request.hidden, result.problem, superseded);
    if (superseded && superseded()) {
        result = Result{};
        result.cancelled = true;
    }
    return result;
}

FolderListing::Changes FolderListing::changes(const std::vector<Entry>& before, const std::vector<Entry>& after) {
    Changes changes;
    std::unordered_set<std::string_view> beforeNames;
    std::unordered_set<std::string_view> afterNames;
    beforeNames.reserve(before.size());
    afterNames.reserve(after.size());
    for (const Entry& entry : before) {
        beforeNames.insert(entry.name);
    }
    for (const Entry& entry : after) {
        afterNames.insert(entry.name);
    }
    // The rows both hold must stand in one order; if not (the user's language changed between
    // the two reads), everything goes and comes again.
    std::vector<std::string_view> keptBefore;
    std::vector<std::string_view> keptAfter;
    for (const Entry& entry : before) {
        if (afterNames.contains(entry.name)) {
            keptBefore.push_back(entry.name);
        }
    }
    for (const Entry& entry : after) {
        if (beforeNames.contains(entry.name)) {
            keptAfter.push_back(entry.name);
        }
    }
    if (keptBefore != keptAfter) {
        if (!before.empty()) {
            changes.removed.push_back({0, static_cast<int>(before.size())});
        }
        if (!after.empty()) {
            changes.inserted.push_back({0, static_cast<int>(after.size())});
        }
        return changes;
    }
    auto runs = [](const std::vector<Entry>& rows, const std::unordered_set<std::string_view>& other) {
        std::vector<Range> found;
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (other.contains(rows[row].name)) {
                continue;
            }
            if (!found.empty() && found.back().first + found.back().count == static_cast<int>(row)) {
                ++found.back().count;
            } else {
                found.push_back({static_cast<int>(row), 1});
            }
        }
        return found;
    };
    changes.removed = runs(before, afterNames);
    std::reverse(changes.removed.begin(), changes.removed.end());
    changes.inserted = runs(after, beforeNames);
    return changes;
}

} // namespace korvanta::app
