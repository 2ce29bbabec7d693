#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::app {

// One read of a folder for the folder chooser, made off the GUI thread: which folder a request
// lands on, the folders inside it in the order the chooser lists them (names kept as the file
// system's bytes), a New Folder made first, and the words for what went wrong. Plain C++; every
// function may run on any thread.
class FolderListing {
public:
    struct Entry {
        std::string name;  // the file system's bytes
        // the name on one line, fit to show: invalid UTF-8 as U+FFFD, and then marked
        // "(invalid encoding)"
        std::string shown;
        bool hidden = false;
        bool operator==(const Entry&) const = default;
    };

    // How the folder was asked for.
    enum class Goal {
        // The folder, else the nearest folder above it that exists, else home, without a word
        // (where the chooser opens).
        nearest,
        // A folder the user went to (a row, a place, the folder above): when it is gone, the
        // nearest folder above it, saying so.
        visit,
        // A path the user typed: only a folder that is there; otherwise nothing moves and the
        // notice says why.
        typed,
    };

    struct Request {
        std::filesystem::path wanted; // absolute
        Goal goal = Goal::nearest;
        bool hidden = false;          // hidden folders are listed too
        std::optional<std::string> make; // a folder to make in `wanted` first
        std::filesystem::path home;   // where to land when nothing above `wanted` is a folder
    };

    struct Result {
        bool moved = true; // false: a typed path that names no folder; only `notice` counts
        bool cancelled = false; // a newer request took over; nothing counts
        std::filesystem::path folder;
        std::vector<Entry> entries;
        std::string problem; // why the folder shows no rows
        std::string notice;  // what the user should know about the request
        std::optional<std::string> made; // the name of the folder made
    };

    // Carries out `request`; `superseded` is asked now and then and ends the read early.
    static Result read(const Request& request, const std::function<bool()>& superseded = {});

    // The folders inside `folder` (hidden ones only with `hidden`; links to folders count), in
    // the user's language's order, names that order the same by their bytes. `problem` gets why
    // the folder could not be read. Empty when `superseded` said so.
    static std::vector<Entry> entries(const std::filesystem::path& folder, bool hidden, std::string& problem,
                                      const std::function<bool()>& superseded = {});

    // Why `name` cannot be a new folder's name, else nothing.
    static std::optional<std::string> nameProblem(std::string_view name);

    // What turns one listing of a folder into another, for a list model to tell: runs of rows
    // removed (rows of `before`, the last run first) and runs inserted (rows of `after`, the
    // first run first). Both listings are in one order, so the rows they share keep theirs.
    struct Range {
        int first = 0;
        int count = 0;
        bool operator==(const Range&) const = default;
    };
    struct Changes {
        std::vector<Range> removed;
        std::vector<Range> inserted;
        bool operator==(const Changes&) const = default;
    };
    static Changes changes(const std::vector<Entry>& before, const std::vector<Entry>& after);

    // A path on one line, fit to show in the chooser's words.
    static std::string shown(const std::filesystem::path& path);
    // The path without "." and ".." and without a trailing "/" (lexically: links stay).
    static std::filesystem::path normal(const std::filesystem::path& path);
};

} // namespace korvanta::app
