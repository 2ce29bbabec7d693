#include "agent/Permissions/CommandOptions.hpp"

#include <algorithm>
#include <span>
#include <unordered_set>

namespace korvanta::agent {

namespace {

enum class Value {
    none,      // a flag
    text,      // a value that names no file (a pattern, a number, a format)
    file,      // a file the command opens and reads ("-" for standard input)
    fileList,  // a colon-separated list of such files
    optional,  // a value only given attached ("--color=never"), naming no file
    nameLines,  // a file naming the files to read, one a line ("-" for standard input)
    nameNuls,   // the same, the names ended by NUL bytes
};

enum class Effect {
    harmless,
    harmful,     // writes, runs a program, or reads what it should not: the call asks
    follows,     // a search follows the links it meets
    recurses,    // a listing goes through everything beneath its folders
    derefs,      // a listing that goes beneath its folders follows the links it meets there
    pattern,     // gives the pattern, so that every operand is a file to search
    listsFiles,  // lists files instead of searching: every operand is a folder to list
    checks,      // checks sums: every operand is a list of sums naming the files to read
};

struct Option {
    std::string_view name;
    Value value = Value::none;
    Effect effect = Effect::harmless;
};

// What a command does with its operands (the words that are no options).
enum class Operands {
    text,    // prints them, or looks them up in PATH: no file is named
    looked,  // shows names, sizes, times or targets of them
    listed,  // the same, the working folder without operands
    below,   // shows the names of everything beneath them, the working folder without operands
    files,   // reads each of them ("-" standing for standard input)
    search,  // the first is the pattern (unless an option gave it), the others are searched
};

// How a tool reads its own words.
struct Tool {
    std::string_view name;
    std::span<const Option> longOptions;
    std::span<const Option> shortOptions;  // names of one character
    Operands operands;
    // getopt_long takes any unambiguous prefix of a long name.
    bool longPrefixes = true;
    // getopt takes the word after an option as its value whatever it starts with; other
    // parsers may read a word starting with "-" as the next option, so such a value asks.
    bool valuesMayStartWithDash = true;
    // GNU getopt finds options after operands too; a plain getopt stops at the first operand.
    bool permutes = true;
};

constexpr Value V = Value::text;
constexpr Value F = Value::file;
constexpr Value O = Value::optional;
constexpr Effect bad = Effect::harmful;

// The digits of "-5" in head, tail and grep ("-NUM" for a count of lines).
#define KORVANTA_DIGIT_OPTIONS {"0"}, {"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}, {"7"}, {"8"}, {"9"}

// GNU coreutils 9.
constexpr Option lsLong[] = {
    {"all"}, {"almost-all"}, {"author"}, {"escape"}, {"block-size", V}, {"ignore-backups"}, {"color", O},
    {"directory"}, {"dired"}, {"classify", O}, {"file-type"}, {"format", V}, {"full-time"},
    {"group-directories-first"}, {"no-group"}, {"human-readable"}, {"si"}, {"dereference-command-line"},
    {"dereference-command-line-symlink-to-dir"}, {"hide", V}, {"hyperlink", O}, {"indicator-style", V},
    {"inode"}, {"ignore", V}, {"kibibytes"}, {"dereference", Value::none, Effect::derefs}, {"numeric-uid-gid"}, {"literal"},
    {"hide-control-chars"}, {"show-control-chars"}, {"quote-name"}, {"quoting-style", V}, {"reverse"},
    {"recursive", Value::none, Effect::recurses}, {"size"}, {"sort", V}, {"time", V}, {"time-style", V}, {"tabsize", V}, {"width", V},
    {"context"}, {"zero"}, {"help"}, {"version"},
};
constexpr Option lsShort[] = {
    {"a"}, {"A"}, {"b"}, {"B"}, {"c"}, {"C"}, {"d"}, {"D"}, {"f"}, {"F"}, {"g"}, {"G"}, {"h"}, {"H"},
    {"i"}, {"I", V}, {"k"}, {"l"}, {"L", Value::none, Effect::derefs}, {"m"}, {"n"}, {"N"}, {"o"}, {"p"}, {"q"}, {"Q"}, {"r"},
    {"R", Value::none, Effect::recurses},
    {"s"}, {"S"}, {"t"}, {"T", V}, {"u"}, {"U"}, {"v"}, {"w", V}, {"x"}, {"X"}, {"Z"}, {"1"},
};
constexpr Option catLong[] = {{"show-all"}, {"number-nonblank"}, {"show-ends"}, {"number"}, {"squeeze-blank"},
                              {"show-tabs"}, {"show-nonprinting"}, {"help"}, {"version"}};
constexpr Option catShort[] = {{"A"}, {"b"}, {"e"}, {"E"}, {"n"}, {"s"}, {"t"}, {"T"}, {"u"}, {"v"}};
constexpr Option headLong[] = {{"bytes", V}, {"lines", V}, {"quiet"}, {"silent"}, {"verbose"},
                               {"zero-terminated"}, {"help"}, {"version"}};
constexpr Option headShort[] = {{"c", V}, {"n", V}, {"q"}, {"v"}, {"z"}, KORVANTA_DIGIT_OPTIONS};
constexpr Option tailLong[] = {{"bytes", V}, {"follow", O}, {"lines", V}, {"max-unchanged-stats", V},
                               {"pid", V}, {"quiet"}, {"silent"}, {"retry"}, {"sleep-interval", V},
                               {"verbose"}, {"zero-terminated"}, {"help"}, {"version"}};
constexpr Option tailShort[] = {{"c", V}, {"f"}, {"F"}, {"n", V}, {"q"}, {"s", V}, {"v"}, {"z"},
                                KORVANTA_DIGIT_OPTIONS};
// --files0-from reads the names of the files to count from a file, and prints what it read
// when a name cannot be opened.
constexpr Option wcLong[] = {{"bytes"}, {"chars"}, {"lines"}, {"files0-from", Value::nameNuls}, {"max-line-length"},
                             {"words"}, {"help"}, {"version"}};
constexpr Option wcShort[] = {{"c"}, {"m"}, {"l"}, {"L"}, {"w"}};
constexpr Option statLong[] = {{"dereference"}, {"file-system"}, {"cached", V}, {"format", V},
                               {"printf", V}, {"terse"}, {"help"}, {"version"}};
constexpr Option statShort[] = {{"L"}, {"f"}, {"c", V}, {"t"}};
constexpr Option pwdLong[] = {{"logical"}, {"physical"}, {"help"}, {"version"}};
constexpr Option pwdShort[] = {{"L"}, {"P"}};
constexpr Option basenameLong[] = {{"multiple"}, {"suffix", V}, {"zero"}, {"help"}, {"version"}};
constexpr Option basenameShort[] = {{"a"}, {"s", V}, {"z"}};
constexpr Option dirnameLong[] = {{"zero"}, {"help"}, {"version"}};
constexpr Option dirnameShort[] = {{"z"}};
constexpr Option realpathLong[] = {{"canonicalize-existing"}, {"canonicalize-missing"}, {"logical"},
                                   {"physical"}, {"quiet"}, {"relative-to", V}, {"relative-base", V},
                                   {"strip"}, {"no-symlinks"}, {"zero"}, {"help"}, {"version"}};
constexpr Option realpathShort[] = {{"e"}, {"m"}, {"L"}, {"P"}, {"q"}, {"s"}, {"z"}};
constexpr Option readlinkLong[] = {{"canonicalize"}, {"canonicalize-existing"}, {"canonicalize-missing"},
                                   {"no-newline"}, {"quiet"}, {"silent"}, {"verbose"}, {"zero"},
                                   {"help"}, {"version"}};
constexpr Option readlinkShort[] = {{"f"}, {"e"}, {"m"}, {"n"}, {"q"}, {"s"}, {"v"}, {"z"}};
// --files0-from as wc's; --exclude-from reads patterns from a file.
constexpr Option duLong[] = {
    {"null"}, {"all"}, {"apparent-size"}, {"block-size", V}, {"bytes"}, {"total"}, {"dereference-args"},
    {"max-depth", V}, {"files0-from", F}, {"human-readable"}, {"inodes"}, {"dereference", Value::none, Effect::derefs},
    {"count-links"},
    {"no-dereference"}, {"separate-dirs"}, {"si"}, {"summarize"}, {"threshold", V}, {"time", O},
    {"time-style", V}, {"exclude-from", F}, {"exclude", V}, {"one-file-system"}, {"help"}, {"version"},
};
constexpr Option duShort[] = {{"0"}, {"a"}, {"B", V}, {"b"}, {"c"}, {"D"}, {"d", V}, {"H"}, {"h"}, {"k"},
                              {"L", Value::none, Effect::derefs}, {"l"}, {"m"}, {"P"}, {"S"}, {"s"}, {"t", V}, {"X", F},
                              {"x"}};
// debianutils which: getopts "as".
constexpr Option whichShort[] = {{"a"}, {"s"}};

// GNU grep 3: -f and --exclude-from read files.
constexpr Option grepLong[] = {
    {"extended-regexp"}, {"fixed-strings"}, {"basic-regexp"}, {"perl-regexp"},
    {"regexp", V, Effect::pattern}, {"file", F, Effect::pattern}, {"ignore-case"}, {"no-ignore-case"},
    {"word-regexp"}, {"line-regexp"}, {"null-data"}, {"no-messages"}, {"invert-match"}, {"version"},
    {"help"}, {"max-count", V}, {"byte-offset"}, {"line-number"}, {"line-buffered"}, {"with-filename"},
    {"no-filename"}, {"label", V}, {"only-matching"}, {"quiet"}, {"silent"}, {"binary-files", V},
    {"text"}, {"directories", V}, {"devices", V}, {"recursive"},
    {"dereference-recursive", Value::none, Effect::follows}, {"include", V}, {"exclude", V},
    {"exclude-from", F}, {"exclude-dir", V}, {"files-without-match"}, {"files-with-matches"}, {"count"},
    {"initial-tab"}, {"null"}, {"before-context", V}, {"after-context", V}, {"context", V},
    {"group-separator", V}, {"no-group-separator"}, {"color", O}, {"colour", O}, {"binary"},
};
constexpr Option grepShort[] = {
    {"E"}, {"F"}, {"G"}, {"P"}, {"e", V, Effect::pattern}, {"f", F, Effect::pattern}, {"i"}, {"y"}, {"w"},
    {"x"}, {"z"}, {"s"}, {"v"}, {"V"}, {"m", V}, {"b"}, {"n"}, {"H"}, {"h"}, {"o"}, {"q"}, {"a"}, {"I"},
    {"d", V}, {"D", V}, {"r"}, {"R", Value::none, Effect::follows}, {"L"}, {"l"}, {"c"}, {"T"}, {"Z"},
    {"B", V}, {"A", V}, {"C", V}, {"U"}, KORVANTA_DIGIT_OPTIONS,
};

// Claude Code's shell runs `grep` as the ugrep 7.8 it carries (a function that calls it with
// -G --ignore-files --hidden -I --encoding=UTF-8 -J1 and exclusions of version-control folders,
// and calls the system's grep for a few forms). ugrep reads some words of GNU grep's options
// otherwise, so a call of `grep` is read both ways and each may read what either reads. Only
// the options GNU grep also has are let through, by their exact names (ugrep takes no prefixes).
// --group-separator takes its value only after "=": the next word is a file to search. -Z takes
// an attached fuzzy-match value, and -z is no option there: both ask.
constexpr Option ugrepLong[] = {
    {"extended-regexp"}, {"fixed-strings"}, {"basic-regexp"}, {"perl-regexp"},
    {"regexp", V, Effect::pattern}, {"file", F, Effect::pattern}, {"ignore-case"}, {"no-ignore-case"},
    {"word-regexp"}, {"line-regexp"}, {"null-data"}, {"no-messages"}, {"invert-match"}, {"version"},
    {"max-count", V}, {"byte-offset"}, {"line-number"}, {"line-buffered"}, {"with-filename"},
    {"no-filename"}, {"label", V}, {"only-matching"}, {"quiet"}, {"silent"}, {"binary-files", V},
    {"text"}, {"directories", V}, {"devices", V}, {"recursive"},
    {"dereference-recursive", Value::none, Effect::follows}, {"include", V}, {"exclude", V},
    {"exclude-from", F}, {"exclude-dir", V}, {"files-without-match"}, {"files-with-matches"}, {"count"},
    {"initial-tab"}, {"null"}, {"before-context", V}, {"after-context", V}, {"context", V},
    {"group-separator", O}, {"no-group-separator"}, {"color", O}, {"colour", O}, {"binary"},
};
constexpr Option ugrepShort[] = {
    {"E"}, {"F"}, {"G"}, {"P"}, {"e", V, Effect::pattern}, {"f", F, Effect::pattern}, {"i"}, {"y"}, {"w"},
    {"x"}, {"s"}, {"v"}, {"V"}, {"m", V}, {"b"}, {"n"}, {"H"}, {"h"}, {"o"}, {"q"}, {"a"}, {"I"},
    {"d", V}, {"D", V}, {"r"}, {"R", Value::none, Effect::follows}, {"L"}, {"l"}, {"c"}, {"T"},
    {"B", V}, {"A", V}, {"C", V}, {"U"}, KORVANTA_DIGIT_OPTIONS,
};
constexpr Tool ugrep = {"grep", ugrepLong, ugrepShort, Operands::search, false};

// file 5.x: every option it has, so that prefixes resolve as getopt_long resolves them. The
// magic files (-m, a colon-separated list) and the list of names (-f) are read, and their
// lines show up in its warnings.
constexpr Option fileLong[] = {
    {"help"},
    {"version"},
    {"magic-file", Value::fileList},
    {"uncompress", Value::none, bad},           // may start decompression programs
    {"uncompress-noreport", Value::none, bad},  // the same
    {"brief"},
    {"checking-printout"},
    {"exclude", V},
    {"exclude-quiet", V},
    {"files-from", Value::nameLines},
    {"separator", V},
    {"mime"},
    {"apple"},
    {"extension"},
    {"mime-type"},
    {"mime-encoding"},
    {"keep-going"},
    {"list"},
    {"dereference"},
    {"no-dereference"},
    {"no-buffer"},
    {"no-pad"},
    {"print0"},
    {"preserve-date", Value::none, bad},  // writes the times of the files it reads
    {"parameter", V},
    {"raw"},
    {"special-files"},
    {"no-sandbox", Value::none, bad},
    {"compile", Value::none, bad},  // writes a compiled magic file
    {"debug"},
};
constexpr Option fileShort[] = {
    {"b"}, {"c"}, {"C", Value::none, bad}, {"d"}, {"e", V}, {"E"}, {"f", Value::nameLines}, {"F", V}, {"h"}, {"i"},
    {"k"}, {"l"}, {"L"}, {"m", Value::fileList}, {"n"}, {"N"}, {"p", Value::none, bad}, {"P", V}, {"r"},
    {"s"}, {"S", Value::none, bad}, {"v"}, {"z", Value::none, bad}, {"Z", Value::none, bad}, {"0"},
};

// ripgrep: the flags that only choose what to search and how to print it. Anything else
// (--pre, --hostname-bin, --search-zip, and whatever a later release adds) asks. --file reads
// patterns, --ignore-file ignore rules, from a file.
constexpr Option rgLong[] = {
    {"after-context", V}, {"before-context", V}, {"context", V}, {"context-separator", V},
    {"no-context-separator"}, {"color", V}, {"colors", V}, {"encoding", V}, {"engine", V},
    {"field-context-separator", V}, {"field-match-separator", V}, {"file", F, Effect::pattern}, {"glob", V},
    {"iglob", V}, {"ignore-file", F}, {"max-columns", V}, {"max-count", V}, {"max-depth", V},
    {"maxdepth", V}, {"max-filesize", V}, {"path-separator", V}, {"regex-size-limit", V},
    {"dfa-size-limit", V}, {"regexp", V, Effect::pattern}, {"replace", V}, {"sort", V}, {"sortr", V},
    {"threads", V}, {"type", V}, {"type-not", V}, {"type-add", V}, {"type-clear", V},
    {"text"}, {"no-text"}, {"byte-offset"}, {"no-byte-offset"}, {"count"}, {"count-matches"},
    {"column"}, {"no-column"}, {"fixed-strings"}, {"no-fixed-strings"}, {"with-filename"},
    {"no-filename"}, {"heading"}, {"no-heading"}, {"hidden"}, {"no-hidden"}, {"ignore-case"},
    {"smart-case"}, {"case-sensitive"}, {"follow", Value::none, Effect::follows}, {"no-follow"},
    {"files-with-matches"}, {"files-without-match"}, {"files", Value::none, Effect::listsFiles},
    {"line-number"}, {"no-line-number"}, {"only-matching"},
    {"pretty"}, {"quiet"}, {"multiline"}, {"no-multiline"}, {"multiline-dotall"},
    {"no-multiline-dotall"}, {"unrestricted"}, {"invert-match"}, {"no-invert-match"},
    {"word-regexp"}, {"line-regexp"}, {"null"}, {"null-data"}, {"json"}, {"no-json"},
    {"vimgrep"}, {"stats"}, {"no-stats"}, {"messages"}, {"no-messages"}, {"ignore"},
    {"no-ignore"}, {"no-ignore-vcs"}, {"no-ignore-dot"}, {"no-ignore-parent"},
    {"no-ignore-global"}, {"no-ignore-exclude"}, {"no-ignore-files"}, {"no-ignore-messages"},
    {"no-config"}, {"trim"}, {"no-trim"}, {"pcre2"}, {"no-pcre2"}, {"pcre2-version"},
    {"type-list"}, {"passthru"}, {"passthrough"}, {"sort-files"}, {"line-buffered"},
    {"no-line-buffered"}, {"block-buffered"}, {"no-block-buffered"}, {"crlf"}, {"no-crlf"},
    {"one-file-system"}, {"no-one-file-system"}, {"include-zero"}, {"no-include-zero"},
    {"unicode"}, {"no-unicode"}, {"binary"}, {"no-binary"}, {"max-columns-preview"},
    {"no-max-columns-preview"}, {"help"}, {"version"}, {"debug"}, {"trace"},
    {"auto-hybrid-regex"}, {"no-auto-hybrid-regex"}, {"mmap"}, {"no-mmap"}, {"no-search-zip"},
    {"no-pre"}, {"glob-case-insensitive"}, {"no-glob-case-insensitive"},
    {"ignore-file-case-insensitive"}, {"no-ignore-file-case-insensitive"}, {"no-require-git"},
};
constexpr Option rgShort[] = {
    {"A", V}, {"B", V}, {"C", V}, {"d", V}, {"e", V, Effect::pattern}, {"E", V}, {"f", F, Effect::pattern},
    {"g", V}, {"j", V}, {"m", V}, {"M", V}, {"r", V}, {"t", V}, {"T", V}, {"a"}, {"b"}, {"c"}, {"F"},
    {"H"}, {"h"}, {"I"}, {"i"}, {"L", Value::none, Effect::follows}, {"l"}, {"N"}, {"n"}, {"o"}, {"p"},
    {"P"}, {"q"}, {"S"}, {"s"}, {"U"}, {"u"}, {"V"}, {"v"}, {"w"}, {"x"}, {"0"}, {"."},
};

// shasum (Getopt::Long, bundling): with --check the operands are lists of sums, each line naming
// a file to digest (standard input without operands).
constexpr Option shasumLong[] = {{"algorithm", V}, {"binary"}, {"check", Value::none, Effect::checks}, {"tag"},
                                 {"text"}, {"UNIVERSAL"},
                                 {"01"}, {"ignore-missing"}, {"quiet"}, {"status"}, {"strict"},
                                 {"warn"}, {"help"}, {"version"}};
constexpr Option shasumShort[] = {{"a", V}, {"b"}, {"c", Value::none, Effect::checks}, {"t"}, {"U"}, {"0"},
                                  {"q"}, {"s"}, {"w"},
                                  {"h"}, {"v"}};
// md5 (BSD getopt "pqrs:tx").
constexpr Option md5Short[] = {{"p"}, {"q"}, {"r"}, {"s", V}, {"t"}, {"x"}};
// sips: only reading properties.
constexpr Option sipsLong[] = {{"getProperty", V}, {"oneLine"}};
constexpr Option sipsShort[] = {{"g", V}, {"1"}};

constexpr Tool tools[] = {
    {"ls", lsLong, lsShort, Operands::listed},
    {"cat", catLong, catShort, Operands::files},
    {"head", headLong, headShort, Operands::files},
    {"tail", tailLong, tailShort, Operands::files},
    {"wc", wcLong, wcShort, Operands::files},
    {"file", fileLong, fileShort, Operands::files},
    {"stat", statLong, statShort, Operands::looked},
    {"pwd", pwdLong, pwdShort, Operands::text},
    {"rg", rgLong, rgShort, Operands::search, false, false},
    {"grep", grepLong, grepShort, Operands::search},
    {"egrep", grepLong, grepShort, Operands::search},
    {"fgrep", grepLong, grepShort, Operands::search},
    {"du", duLong, duShort, Operands::below},
    {"which", {}, whichShort, Operands::text, false, true, false},
    {"basename", basenameLong, basenameShort, Operands::text},
    {"dirname", dirnameLong, dirnameShort, Operands::text},
    {"realpath", realpathLong, realpathShort, Operands::looked},
    {"readlink", readlinkLong, readlinkShort, Operands::looked},
    {"shasum", shasumLong, shasumShort, Operands::files},
    {"md5", {}, md5Short, Operands::files, false, true, false},
    {"sips", sipsLong, sipsShort, Operands::files, false, false},
};

// The commands that name no file: they print their words or look them up in PATH.
constexpr std::string_view textOnly[] = {"echo", "pwd", "which", "basename", "dirname"};

const Tool* toolNamed(std::string_view name) {
    for (const auto& tool : tools) {
        if (tool.name == name) {
            return &tool;
        }
    }
    return nullptr;
}

// The long option a word names: the exact name, or with prefixes allowed the one option the
// word begins. Nothing when no option or several fit.
const Option* longOption(const Tool& tool, std::string_view name) {
    for (const auto& option : tool.longOptions) {
        if (option.name == name) {
            return &option;
        }
    }
    if (!tool.longPrefixes || name.empty()) {
        return nullptr;
    }
    const Option* found = nullptr;
    for (const auto& option : tool.longOptions) {
        if (option.name.starts_with(name)) {
            if (found != nullptr) {
                return nullptr;
            }
            found = &option;
        }
    }
    return found;
}

const Option* shortOption(const Tool& tool, char name) {
    for (const auto& option : tool.shortOptions) {
        if (option.name.size() == 1 && option.name[0] == name) {
            return &option;
        }
    }
    return nullptr;
}

// A file an option names. An attached value after "=" ("-f=x") is "=x" to getopt and "x" to
// other parsers: both are taken.
void addFiles(CommandOptions::Reading& reading, const Option& option, const std::string& value, bool attached) {
    std::vector<std::string> values = {value};
    if (attached && value.starts_with('=')) {
        values.push_back(value.substr(1));
    }
    for (const auto& one : values) {
        if (option.value == Value::file) {
            reading.files.push_back(one);
        } else if (option.value == Value::nameLines || option.value == Value::nameNuls) {
            reading.files.push_back(one);
            reading.lists.push_back(
                {one, option.value == Value::nameLines ? NameList::Format::lines : NameList::Format::nulEnded});
        } else if (option.value == Value::fileList) {
            std::size_t start = 0;
            while (start <= one.size()) {
                std::size_t colon = one.find(':', start);
                std::size_t end = colon == std::string::npos ? one.size() : colon;
                reading.files.push_back(one.substr(start, end - start));
                if (colon == std::string::npos) {
                    break;
                }
                start = colon + 1;
            }
        }
    }
}

// The value at `at` (a separate word) names a file the command reads.
void noteFileValue(CommandOptions::Reading& reading, const Option& option, std::size_t at) {
    if (option.value == Value::file || option.value == Value::fileList || option.value == Value::nameLines ||
        option.value == Value::nameNuls) {
        reading.fileValues.push_back(at);
    }
}

std::optional<CommandOptions::Reading> readWithTool(const Tool& tool, const std::vector<std::string>& words) {
    CommandOptions::Reading reading;
    std::vector<std::string> operands;
    std::vector<std::size_t> operandPositions;
    bool patternGiven = false;
    bool listsFiles = false;
    bool checks = false;
    bool recurses = false;
    bool derefs = false;
    bool operandsOnly = false;
    auto apply = [&](const Option& option) {
        switch (option.effect) {
        case Effect::follows:
            reading.followsLinks = true;
            break;
        case Effect::pattern:
            patternGiven = true;
            break;
        case Effect::listsFiles:
            listsFiles = true;
            break;
        case Effect::checks:
            checks = true;
            break;
        case Effect::recurses:
            recurses = true;
            break;
        case Effect::derefs:
            derefs = true;
            break;
        case Effect::harmless:
        case Effect::harmful:
            break;
        }
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (operandsOnly || word.size() < 2 || word[0] != '-') {
            operands.push_back(word);
            operandPositions.push_back(i);
            if (!tool.permutes && !operandsOnly) {
                // The first operand ends the options: where it stands decides how the rest read.
                reading.anchors.push_back(i);
                operandsOnly = true;
            }
            continue;
        }
        if (word == "--") {
            operandsOnly = true;
            continue;
        }
        // The word after an option taking a value.
        auto separateValue = [&]() -> const std::string* {
            if (i + 1 >= words.size()) {
                return nullptr;
            }
            const std::string& value = words[++i];
            reading.values.push_back(i);
            return tool.valuesMayStartWithDash || !value.starts_with('-') ? &value : nullptr;
        };
        if (word.starts_with("--")) {
            std::string_view body = std::string_view(word).substr(2);
            auto equals = body.find('=');
            const Option* option = longOption(tool, body.substr(0, equals));
            if (option == nullptr || option->effect == Effect::harmful) {
                return std::nullopt;
            }
            apply(*option);
            if (option->value == Value::none) {
                if (equals != std::string_view::npos) {
                    return std::nullopt;
                }
                continue;
            }
            if (option->value == Value::optional) {
                continue;
            }
            if (equals != std::string_view::npos) {
                addFiles(reading, *option, std::string(body.substr(equals + 1)), false);
                continue;
            }
            const std::string* value = separateValue();
            if (value == nullptr) {
                return std::nullopt;
            }
            addFiles(reading, *option, *value, false);
            noteFileValue(reading, *option, i);
            continue;
        }
        for (std::size_t j = 1; j < word.size(); ++j) {
            const Option* option = shortOption(tool, word[j]);
            if (option == nullptr || option->effect == Effect::harmful) {
                return std::nullopt;
            }
            apply(*option);
            if (option->value == Value::none || option->value == Value::optional) {
                continue;
            }
            if (j + 1 < word.size()) {
                addFiles(reading, *option, word.substr(j + 1), true);  // the rest of the word is the value
            } else {
                const std::string* value = separateValue();
                if (value == nullptr) {
                    return std::nullopt;
                }
                addFiles(reading, *option, *value, false);
                noteFileValue(reading, *option, i);
            }
            break;
        }
    }
    switch (tool.operands) {
    case Operands::text:
        break;
    case Operands::looked:
    case Operands::listed:
    case Operands::below:
        if (operands.empty() && tool.operands != Operands::looked) {
            operands.emplace_back(".");
        }
        reading.looked = std::move(operands);
        reading.looksBelow = recurses || tool.operands == Operands::below;
        // Beneath its folders, a listing that follows links may leave them.
        reading.followsLinks = reading.followsLinks || (derefs && reading.looksBelow);
        break;
    case Operands::files:
        if (checks) {
            // Each operand is a list of sums; without operands the list comes on standard input.
            if (operands.empty()) {
                operands.emplace_back("-");
            }
            for (const auto& operand : operands) {
                reading.lists.push_back({operand, NameList::Format::checksums});
            }
        }
        for (auto& operand : operands) {
            if (operand != "-") {
                reading.files.push_back(std::move(operand));
            }
        }
        break;
    case Operands::search: {
        // Without an option giving it, the first operand is the pattern: which word that is
        // decides what the others are.
        const std::size_t first = patternGiven || listsFiles ? 0 : 1;
        if (first == 1 && !operands.empty()) {
            reading.anchors.push_back(operandPositions.front());
        }
        for (std::size_t k = first; k < operands.size(); ++k) {
            reading.searched.push_back(std::move(operands[k]));
        }
        // A search without folders searches the working folder, all of it.
        if (reading.searched.empty()) {
            reading.searched.emplace_back(".");
        }
        break;
    }
    }
    return reading;
}

// GNU find: the leading options, then an expression of primaries matched by their exact names.
// Primaries that run programs, delete or write files are not listed. -files0-from reads the
// starting points from a file, and prints what it read when one cannot be searched.
struct Primary {
    std::string_view name;
    int arguments;
};

constexpr Primary findPrimaries[] = {
    {"!", 0}, {"(", 0}, {")", 0}, {",", 0}, {"-not", 0}, {"-a", 0}, {"-and", 0}, {"-o", 0},
    {"-or", 0}, {"-daystart", 0}, {"-follow", 0}, {"-nowarn", 0}, {"-warn", 0}, {"-depth", 0},
    {"-d", 0}, {"-mount", 0}, {"-xdev", 0}, {"-noleaf", 0}, {"-ignore_readdir_race", 0},
    {"-noignore_readdir_race", 0}, {"-empty", 0}, {"-false", 0}, {"-true", 0}, {"-nouser", 0},
    {"-nogroup", 0}, {"-readable", 0}, {"-writable", 0}, {"-executable", 0}, {"-print", 0},
    {"-print0", 0}, {"-ls", 0}, {"-prune", 0}, {"-quit", 0}, {"-help", 0}, {"--help", 0},
    {"-version", 0}, {"--version", 0}, {"-regextype", 1}, {"-maxdepth", 1}, {"-mindepth", 1},
    {"-files0-from", 1}, {"-amin", 1}, {"-anewer", 1}, {"-atime", 1}, {"-cmin", 1},
    {"-cnewer", 1}, {"-context", 1}, {"-ctime", 1}, {"-fstype", 1}, {"-gid", 1}, {"-group", 1},
    {"-ilname", 1}, {"-iname", 1}, {"-inum", 1}, {"-ipath", 1}, {"-iregex", 1},
    {"-iwholename", 1}, {"-links", 1}, {"-lname", 1}, {"-mmin", 1}, {"-mtime", 1}, {"-name", 1},
    {"-newer", 1}, {"-path", 1}, {"-perm", 1}, {"-regex", 1}, {"-samefile", 1}, {"-size", 1},
    {"-type", 1}, {"-uid", 1}, {"-used", 1}, {"-user", 1}, {"-wholename", 1}, {"-xtype", 1},
    {"-printf", 1},
};

std::optional<int> findArguments(std::string_view word) {
    for (const auto& primary : findPrimaries) {
        if (primary.name == word) {
            return primary.arguments;
        }
    }
    // -newerXY with X and Y among a, B, c, m, t.
    constexpr std::string_view times = "aBcmt";
    if (word.size() == 8 && word.starts_with("-newer") && times.find(word[6]) != std::string_view::npos &&
        times.find(word[7]) != std::string_view::npos) {
        return 1;
    }
    return std::nullopt;
}

std::optional<CommandOptions::Reading> readFind(const std::vector<std::string>& words) {
    CommandOptions::Reading reading;
    reading.looksBelow = true;
    std::size_t i = 0;
    while (i < words.size() && (words[i] == "-H" || words[i] == "-L" || words[i] == "-P")) {
        // -L follows every link it meets beneath the starting points.
        reading.followsLinks = reading.followsLinks || words[i] == "-L";
        ++i;
    }
    bool expression = false;
    for (; i < words.size(); ++i) {
        const std::string& word = words[i];
        bool startsPrimary = word.starts_with('-') || word == "!" || word == "(" || word == ")" || word == ",";
        if (!startsPrimary) {
            // A starting point, whose names are shown with those beneath it (a stray word after
            // the expression started is refused by find).
            if (!expression) {
                reading.looked.push_back(word);
            }
            continue;
        }
        expression = true;
        if (word == "-follow") {
            reading.followsLinks = true;
        }
        auto arguments = findArguments(word);
        if (!arguments || (*arguments > 0 && i + static_cast<std::size_t>(*arguments) >= words.size())) {
            return std::nullopt;
        }
        if (word == "-files0-from") {
            reading.fileValues.push_back(i + 1);
            if (words[i + 1] != "-") {
                reading.files.push_back(words[i + 1]);
            }
        }
        for (int k = 1; k <= *arguments; ++k) {
            reading.values.push_back(i + static_cast<std::size_t>(k));
        }
        i += static_cast<std::size_t>(*arguments);
    }
    if (reading.looked.empty()) {
        reading.looked.emplace_back(".");
    }
    return reading;
}

// mdls: options of one dash and a whole name; -plist writes a file.
std::optional<CommandOptions::Reading> readMdls(const std::vector<std::string>& words) {
    CommandOptions::Reading reading;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "-raw" || word == "-r") {
            continue;
        }
        if (word == "-name" || word == "-n" || word == "-nullMarker") {
            if (i + 1 >= words.size() || words[i + 1].starts_with('-')) {
                return std::nullopt;
            }
            reading.values.push_back(++i);
            continue;
        }
        if (word.starts_with('-')) {
            return std::nullopt;
        }
        reading.files.push_back(word);
    }
    return reading;
}

// `grep` as GNU grep and as ugrep read it: what either reads. Nothing when either asks.
std::optional<CommandOptions::Reading> readGrep(const std::vector<std::string>& words) {
    auto gnu = readWithTool(*toolNamed("grep"), words);
    auto other = readWithTool(ugrep, words);
    if (!gnu || !other) {
        return std::nullopt;
    }
    // Mostly both read the same: what only ugrep reads is added.
    auto addNew = [](std::vector<std::string>& to, const std::vector<std::string>& from) {
        std::unordered_set<std::string> known(to.begin(), to.end());
        for (const auto& path : from) {
            if (known.insert(path).second) {
                to.push_back(path);
            }
        }
    };
    addNew(gnu->files, other->files);
    addNew(gnu->searched, other->searched);
    gnu->values.insert(gnu->values.end(), other->values.begin(), other->values.end());
    gnu->anchors.insert(gnu->anchors.end(), other->anchors.begin(), other->anchors.end());
    gnu->fileValues.insert(gnu->fileValues.end(), other->fileValues.begin(), other->fileValues.end());
    gnu->followsLinks = gnu->followsLinks || other->followsLinks;
    return gnu;
}

} // namespace

std::optional<CommandOptions::Reading> CommandOptions::read(std::string_view command,
                                                            const std::vector<std::string>& arguments) {
    if (command == "find") {
        return readFind(arguments);
    }
    if (command == "mdls") {
        return readMdls(arguments);
    }
    if (command == "grep") {
        return readGrep(arguments);
    }
    if (const Tool* tool = toolNamed(command)) {
        return readWithTool(*tool, arguments);
    }
    return Reading{};
}

bool CommandOptions::areSafe(std::string_view command, const std::vector<std::string>& arguments) {
    return read(command, arguments).has_value();
}

bool CommandOptions::namesFiles(std::string_view command) {
    return std::find(std::begin(textOnly), std::end(textOnly), command) == std::end(textOnly);
}

} // namespace korvanta::agent
