#include "agent/Permissions/CommandOptions.hpp"

#include <algorithm>
#include <optional>
#include <span>

namespace korvanta::agent {

namespace {

enum class Value { none, required };
enum class Effect { harmless, harmful };

struct Option {
    std::string_view name;
    Value value = Value::none;
    Effect effect = Effect::harmless;
};

constexpr Value V = Value::required;
constexpr Effect bad = Effect::harmful;

// How a tool reads its own options.
struct Parser {
    std::span<const Option> longOptions;
    std::span<const Option> shortOptions;  // names of one character
    // getopt_long takes any unambiguous prefix of a long name.
    bool longPrefixes = false;
    // getopt takes the word after an option as its value whatever it starts with; other
    // parsers may read a word starting with "-" as the next option, so such a value asks.
    bool valuesMayStartWithDash = false;
};

// file 5.x: every option it has, so that prefixes resolve as getopt_long resolves them.
constexpr Option fileLong[] = {
    {"help"},
    {"version"},
    {"magic-file", V},
    {"uncompress", Value::none, bad},           // may start decompression programs
    {"uncompress-noreport", Value::none, bad},  // the same
    {"brief"},
    {"checking-printout"},
    {"exclude", V},
    {"exclude-quiet", V},
    {"files-from", V},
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
    {"b"}, {"c"}, {"C", Value::none, bad}, {"d"}, {"e", V}, {"E"}, {"f", V}, {"F", V}, {"h"},
    {"i"}, {"k"}, {"l"}, {"L"}, {"m", V}, {"n"}, {"N"}, {"p", Value::none, bad}, {"P", V},
    {"r"}, {"s"}, {"S", Value::none, bad}, {"v"}, {"z", Value::none, bad}, {"Z", Value::none, bad}, {"0"},
};

// ripgrep: the flags that only choose what to search and how to print it. Anything else
// (--pre, --hostname-bin, --search-zip, and whatever a later release adds) asks.
constexpr Option rgLong[] = {
    {"after-context", V}, {"before-context", V}, {"context", V}, {"context-separator", V},
    {"no-context-separator"}, {"color", V}, {"colors", V}, {"encoding", V}, {"engine", V},
    {"field-context-separator", V}, {"field-match-separator", V}, {"file", V}, {"glob", V},
    {"iglob", V}, {"ignore-file", V}, {"max-columns", V}, {"max-count", V}, {"max-depth", V},
    {"maxdepth", V}, {"max-filesize", V}, {"path-separator", V}, {"regex-size-limit", V},
    {"dfa-size-limit", V}, {"regexp", V}, {"replace", V}, {"sort", V}, {"sortr", V},
    {"threads", V}, {"type", V}, {"type-not", V}, {"type-add", V}, {"type-clear", V},
    {"text"}, {"no-text"}, {"byte-offset"}, {"no-byte-offset"}, {"count"}, {"count-matches"},
    {"column"}, {"no-column"}, {"fixed-strings"}, {"no-fixed-strings"}, {"with-filename"},
    {"no-filename"}, {"heading"}, {"no-heading"}, {"hidden"}, {"no-hidden"}, {"ignore-case"},
    {"smart-case"}, {"case-sensitive"}, {"follow"}, {"no-follow"}, {"files-with-matches"},
    {"files-without-match"}, {"files"}, {"line-number"}, {"no-line-number"}, {"only-matching"},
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
    {"A", V}, {"B", V}, {"C", V}, {"d", V}, {"e", V}, {"E", V}, {"f", V}, {"g", V}, {"j", V},
    {"m", V}, {"M", V}, {"r", V}, {"t", V}, {"T", V}, {"a"}, {"b"}, {"c"}, {"F"}, {"H"}, {"h"},
    {"I"}, {"i"}, {"L"}, {"l"}, {"N"}, {"n"}, {"o"}, {"p"}, {"P"}, {"q"}, {"S"}, {"s"}, {"U"},
    {"u"}, {"V"}, {"v"}, {"w"}, {"x"}, {"0"}, {"."},
};

// The long option a word names: the exact name, or with prefixes allowed the one option the
// word begins. Nothing when no option or several fit.
const Option* longOption(const Parser& parser, std::string_view name) {
    for (const auto& option : parser.longOptions) {
        if (option.name == name) {
            return &option;
        }
    }
    if (!parser.longPrefixes || name.empty()) {
        return nullptr;
    }
    const Option* found = nullptr;
    for (const auto& option : parser.longOptions) {
        if (option.name.starts_with(name)) {
            if (found != nullptr) {
                return nullptr;
            }
            found = &option;
        }
    }
    return found;
}

const Option* shortOption(const Parser& parser, char name) {
    for (const auto& option : parser.shortOptions) {
        if (option.name.size() == 1 && option.name[0] == name) {
            return &option;
        }
    }
    return nullptr;
}

bool optionsAreSafe(const Parser& parser, const std::vector<std::string>& words) {
    bool operandsOnly = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (operandsOnly || word.size() < 2 || word[0] != '-') {
            continue;
        }
        if (word == "--") {
            operandsOnly = true;
            continue;
        }
        auto separateValue = [&]() {
            if (i + 1 >= words.size()) {
                return false;
            }
            const std::string& value = words[++i];
            return parser.valuesMayStartWithDash || !value.starts_with('-');
        };
        if (word.starts_with("--")) {
            std::string_view body = std::string_view(word).substr(2);
            auto equals = body.find('=');
            const Option* option = longOption(parser, body.substr(0, equals));
            if (option == nullptr || option->effect == Effect::harmful) {
                return false;
            }
            if (option->value == Value::none && equals != std::string_view::npos) {
                return false;
            }
            if (option->value == Value::required && equals == std::string_view::npos && !separateValue()) {
                return false;
            }
            continue;
        }
        for (std::size_t j = 1; j < word.size(); ++j) {
            const Option* option = shortOption(parser, word[j]);
            if (option == nullptr || option->effect == Effect::harmful) {
                return false;
            }
            if (option->value == Value::required) {
                if (j + 1 == word.size() && !separateValue()) {
                    return false;
                }
                break;  // the rest of the word is the value
            }
        }
    }
    return true;
}

// GNU find: the leading options, then an expression of primaries matched by their exact names.
// Primaries that run programs, delete or write files are not listed.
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

bool findIsSafe(const std::vector<std::string>& words) {
    std::size_t i = 0;
    while (i < words.size() && (words[i] == "-H" || words[i] == "-L" || words[i] == "-P")) {
        ++i;
    }
    for (; i < words.size(); ++i) {
        const std::string& word = words[i];
        bool startsPrimary = word.starts_with('-') || word == "!" || word == "(" || word == ")" || word == ",";
        if (!startsPrimary) {
            continue;  // a starting point (or a stray word find refuses)
        }
        auto arguments = findArguments(word);
        if (!arguments || (*arguments > 0 && i + static_cast<std::size_t>(*arguments) >= words.size())) {
            return false;
        }
        i += static_cast<std::size_t>(*arguments);
    }
    return true;
}

constexpr std::string_view sipsOptions[] = {"-g", "--getProperty", "-1", "--oneLine"};

bool sipsIsSafe(const std::vector<std::string>& words) {
    return std::all_of(words.begin(), words.end(), [](const std::string& word) {
        return !word.starts_with('-') ||
               std::find(std::begin(sipsOptions), std::end(sipsOptions), word) != std::end(sipsOptions);
    });
}

} // namespace

bool CommandOptions::checksOptions(std::string_view command) {
    return command == "find" || command == "rg" || command == "file" || command == "sips";
}

bool CommandOptions::areSafe(std::string_view command, const std::vector<std::string>& arguments) {
    if (command == "file") {
        return optionsAreSafe(Parser{fileLong, fileShort, true, true}, arguments);
    }
    if (command == "rg") {
        return optionsAreSafe(Parser{rgLong, rgShort, false, false}, arguments);
    }
    if (command == "find") {
        return findIsSafe(arguments);
    }
    if (command == "sips") {
        return sipsIsSafe(arguments);
    }
    return true;
}

} // namespace korvanta::agent
