// How long the permission policy takes to judge one request (it decides on the GUI thread; every
// request should take at most 10 ms): korvanta calls carrying prompts of 1 kB to 1 MB (above the
// size limit a request asks unread), read-only commands of the same sizes (the 2 kB one names
// about as many files as one command may before it asks unjudged, each looked up in the file
// system), writes whose path lies 10 to 4,000 folders deep inside the state folder (the time per
// folder should stay flat), glob words into a folder up to 2,000 levels deep (a glob at the end,
// a glob at every level, and 24 such words in one command), glob patterns matched against a wide
// folder (everyday ones, the costliest, and 64 kB ones), globs as options' values, a command Codex
// runs in a folder of the project, reads and searches of files with a second hard link (the names
// in sight counted), searches of a folder 2,000 levels deep and of the folder at that depth, paths
// of 2,000 levels full of ".." (read, searched and named by a command), 64 kB paths read, written
// and named by a command, 64 kB of "$HOME" words, reads, searches, long paths, name lists and 64 kB
// of words in a copy of a configuration folder of 200 programs kept in the project; below a home
// holding browser profiles, with a project inside it, reads, searches and lists of names of its
// files and of the profiles, directly and through an overlay and a bind mount; package files pnpm
// and uv hard-linked into a project (their store objects looked up); and reads and searches of
// the system's public files. Every case runs beside the mounts of ManyMounts.hpp (5,000 unless
// KORVANTA_BENCH_MOUNTS says otherwise).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ManyMounts.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"

using namespace korvanta::agent;
namespace fs = std::filesystem;

namespace {

// Made before the first case runs, gone after the last.
const ManyMounts manyMounts;

// Writes `text` to `file`, making the folders above it.
void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::FILE* out = std::fopen(file.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
}

fs::path makeProject() {
    char pattern[] = "/tmp/korvanta-policy-bench-XXXXXX";
    fs::path root = ::mkdtemp(pattern);
    fs::create_directories(root / ".korvanta/sets");
    fs::create_directories(root / "src");
    return root;
}

// The secret places of a user, as many as the application judges against (those of this
// account's home folder among them).
PermissionPolicy policyFor(const fs::path& root) {
    return PermissionPolicy(PermissionMode::default_, {root.string()}, "/opt/korvanta/bin/korvanta",
                            SecretPaths::ofUser({{"HOME", "/home/nobody"}}));
}

void judgeKorvantaPrompt(benchmark::State& state) {
    const fs::path root = makeProject();
    const PermissionPolicy policy = policyFor(root);
    std::string command = "korvanta generate --set set-001 --slug fox --title \"Fox\" --prompt - <<'EOF'\n";
    const auto size = static_cast<std::size_t>(state.range(0));
    while (command.size() + 4 < size) {
        command += "A fox in a teal tile; \"quoted\" $(not run) `nor this` | & ; > x \\\n";
    }
    command += "EOF";
    const JSONValue input(JSONValue::Object{{"command", command}});
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Bash", input));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(command.size()));
    fs::remove_all(root);
}
BENCHMARK(judgeKorvantaPrompt)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Unit(benchmark::kMicrosecond);

void judgeReadOnlyCommand(benchmark::State& state) {
    const fs::path root = makeProject();
    const PermissionPolicy policy = policyFor(root);
    std::string command = "rg -n \"a pattern\" src";
    const auto size = static_cast<std::size_t>(state.range(0));
    int n = 0;
    while (command.size() + 24 < size) {
        command += " src/file-" + std::to_string(n++) + ".txt";
    }
    const JSONValue input(JSONValue::Object{{"command", command}});
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Bash", input));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(command.size()));
    fs::remove_all(root);
}
BENCHMARK(judgeReadOnlyCommand)->RangeMultiplier(2)->Range(1 << 10, 1 << 20)->Unit(benchmark::kMicrosecond);

void judgeKorvantaSheet(benchmark::State& state) {
    const fs::path root = makeProject();
    const PermissionPolicy policy = policyFor(root);
    std::string command = "korvanta sheet --out .korvanta/sheet.png";
    const auto size = static_cast<std::size_t>(state.range(0));
    int n = 0;
    while (command.size() + 24 < size) {
        command += " src/image-" + std::to_string(n++) + ".png";
    }
    const JSONValue input(JSONValue::Object{{"command", command}});
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Bash", input));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(command.size()));
    fs::remove_all(root);
}
BENCHMARK(judgeKorvantaSheet)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Unit(benchmark::kMicrosecond);

// A path of `depth` existing folders inside the state folder, made one level at a time (the
// whole path is longer than the system takes in one call).
void judgeDeepWrite(benchmark::State& state) {
    const fs::path root = makeProject();
    const PermissionPolicy policy = policyFor(root);
    const auto depth = static_cast<int>(state.range(0));
    int folder = ::open((root / ".korvanta").c_str(), O_RDONLY | O_DIRECTORY);
    std::string path = (root / ".korvanta").string();
    for (int i = 0; i < depth; ++i) {
        ::mkdirat(folder, "d", 0755);
        int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY);
        ::close(folder);
        folder = next;
        path += "/d";
    }
    ::close(folder);
    path += "/icon.png";
    const JSONValue input(JSONValue::Object{{"file_path", path}});
    if (policy.decide("Write", input) != PermissionPolicy::Decision::allow) {
        state.SkipWithError("the deep write was not allowed");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Write", input));
    }
    state.counters["per folder"] = benchmark::Counter(static_cast<double>(state.iterations()) * depth,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Removing goes level by level as well.
    std::error_code error;
    fs::remove_all(root, error);
}
BENCHMARK(judgeDeepWrite)->Arg(10)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

// A folder `depth` levels deep in the project ("d/d/…/d", made one level at a time: the whole
// path is longer than the system takes in one call), holding icon.png at its bottom.
std::string makeDeepFolder(const fs::path& root, int depth) {
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    std::string relative;
    for (int i = 0; i < depth; ++i) {
        ::mkdirat(folder, "d", 0755);
        int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY);
        ::close(folder);
        folder = next;
        relative += (i == 0 ? "" : "/") + std::string("d");
    }
    ::close(::openat(folder, "icon.png", O_WRONLY | O_CREAT, 0644));
    ::close(folder);
    return relative;
}

// Removes a tree however deep (rm walks it from folder to folder).
void removeTree(const fs::path& root) {
    const std::string command = "rm -rf '" + root.string() + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not remove %s\n", root.c_str());
    }
}

// `words` glob words into the folder: `everyLevel` puts a glob at each level ("*/*/…/icon.png"),
// else one at the end ("d/…/d/*.png"). Every folder on a glob word's way is listed (zsh may match
// its names in either case): past the folder budget of 256 levels the word asks at once.
void judgeDeepGlob(benchmark::State& state, bool everyLevel, int words) {
    const fs::path root = makeProject();
    const PermissionPolicy policy = policyFor(root);
    const auto depth = static_cast<int>(state.range(0));
    const std::string deep = makeDeepFolder(root, depth);
    std::string word;
    if (everyLevel) {
        for (int i = 0; i < depth; ++i) {
            word += "*/";
        }
        word += "icon.png";
    } else {
        word = deep + "/*.png";
    }
    std::string command = "cat";
    for (int i = 0; i < words; ++i) {
        command += " " + word;
    }
    const JSONValue input(JSONValue::Object{{"command", command}});
    const auto expected = depth * words > 255 ? PermissionPolicy::Decision::ask : PermissionPolicy::Decision::allow;
    if (command.size() <= PermissionPolicy::sizeLimit && policy.decide("Bash", input) != expected) {
        state.SkipWithError("the glob was not judged as expected");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Bash", input));
    }
    state.SetLabel(std::to_string(command.size()) + " bytes");
    removeTree(root);
}
BENCHMARK_CAPTURE(judgeDeepGlob, atTheEnd, false, 1)->Arg(10)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeDeepGlob, atEveryLevel, true, 1)->Arg(10)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeDeepGlob, atTheEnd24Words, false, 24)->Arg(1000)->Arg(1300)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeDeepGlob, atEveryLevel24Words, true, 24)->Arg(1000)->Arg(1300)->Unit(benchmark::kMicrosecond);

// Glob words matched against a folder of 4,000 names of 200 bytes (about as many entries as one
// command's globs may read): an everyday bracket pattern, the costliest pattern to match (a "?"
// and a "*" a hundred times over, which asks once it would take too many steps), a 64 kB bracket,
// a 64 kB component of literal text, and 64 kB of glob words into the folder.
enum class GlobCase { everyday, costliest, longBracket, longComponent, manyWords };

void judgeGlobMatching(benchmark::State& state, GlobCase kind) {
    const fs::path root = makeProject();
    const PermissionPolicy policy = policyFor(root);
    fs::create_directories(root / "wide");
    for (int i = 0; i < 4000; ++i) {
        const std::string name = "n" + std::to_string(i) + std::string(190, 'a') + ".txt";
        ::close(::open((root / "wide" / name).c_str(), O_WRONLY | O_CREAT, 0644));
    }
    std::string command = "cat";
    switch (kind) {
    case GlobCase::everyday:
        command += " wide/[[:alpha:]][0-9]*[a-z]?[!.].t[x]t";
        break;
    case GlobCase::costliest:
        command += " wide/";
        for (int i = 0; i < 100; ++i) {
            command += "?*";
        }
        command += "x";
        break;
    case GlobCase::longBracket:
        command += " wide/n[";
        while (command.size() < PermissionPolicy::sizeLimit - 8) {
            command += "abcdefgh";
        }
        command += "]*";
        break;
    case GlobCase::longComponent:
        command += " wide/*";
        while (command.size() < PermissionPolicy::sizeLimit - 8) {
            command += "aaaaaaaa";
        }
        break;
    case GlobCase::manyWords:
        for (int i = 0; command.size() < PermissionPolicy::sizeLimit - 32; ++i) {
            command += " wide/n" + std::to_string(i) + "a*.txt";
        }
        break;
    }
    const JSONValue input(JSONValue::Object{{"command", command}});
    const auto decision = policy.decide("Bash", input);
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Bash", input));
    }
    state.SetLabel(std::to_string(command.size()) + " bytes, " +
                   (decision == PermissionPolicy::Decision::allow ? "allowed" : "asks"));
    removeTree(root);
}
BENCHMARK_CAPTURE(judgeGlobMatching, everyday, GlobCase::everyday)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeGlobMatching, costliest, GlobCase::costliest)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeGlobMatching, longBracket, GlobCase::longBracket)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeGlobMatching, longComponent, GlobCase::longComponent)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeGlobMatching, manyWords, GlobCase::manyWords)->Unit(benchmark::kMicrosecond);

// A command Codex runs in a folder of the project, naming files relative to it.
void judgeCommandInFolder(benchmark::State& state) {
    const fs::path root = makeProject();
    const PermissionPolicy policy = policyFor(root);
    const JSONValue input(JSONValue::Object{{"command", "rg -n \"a pattern\" ../src *.c"}, {"cwd", (root / "src").string()}});
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Bash", input));
    }
    removeTree(root);
}
BENCHMARK(judgeCommandInFolder)->Unit(benchmark::kMicrosecond);

// A copy of a home's configuration folder kept in the project, holding `programs` programs'
// folders (every tenth a browser profile), each with a settings file two levels down: deep folders
// of the project's own.
struct ProfileHome {
    fs::path top = makeProject();
    fs::path root = top / "project";
    fs::path home = root / "home";
    int programs;

    explicit ProfileHome(int count) : programs(count) {
        fs::create_directories(root / ".korvanta/sets");
        for (int i = 0; i < programs; ++i) {
            const fs::path program = home / ".config" / ("program-" + std::to_string(i));
            fs::create_directories(program / "Default/User");
            std::FILE* file = std::fopen((program / "Default/User/settings.json").c_str(), "w");
            std::fclose(file);
            if (i % 10 == 0) {
                std::fclose(std::fopen((program / "Default/Login Data").c_str(), "w"));
            }
        }
    }
    ~ProfileHome() { removeTree(top); }
    PermissionPolicy policy(bool) const {
        return PermissionPolicy(PermissionMode::default_, {root.string()}, "/opt/korvanta/bin/korvanta",
                                SecretPaths::ofUser({{"HOME", (top / "home").string()}}));
    }
    // A settings file of a program that keeps no profile.
    std::string settings(int i) const {
        return (home / ".config" / ("program-" + std::to_string(i * 10 % programs + 1)) / "Default/User/settings.json")
            .string();
    }
};

// One command reading the settings files of up to 120 programs, each judged by the folders on
// its way down (none of them a profile: the command is allowed).
void judgeProfileHomeReads(benchmark::State& state, bool profiles) {
    const ProfileHome box(200);
    const PermissionPolicy policy = box.policy(profiles);
    std::string command = "cat";
    for (int i = 0; i < state.range(0); ++i) {
        command += " " + box.settings(i);
    }
    const JSONValue input(JSONValue::Object{{"command", command}});
    if (policy.decide("Bash", input) != PermissionPolicy::Decision::allow) {
        state.SkipWithError("the settings reads were not allowed");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Bash", input));
    }
    state.SetLabel(std::to_string(command.size()) + " bytes");
}
BENCHMARK_CAPTURE(judgeProfileHomeReads, inTheProject, true)->Arg(1)->Arg(20)->Arg(120)->Unit(benchmark::kMicrosecond);

// A search of a program's folder below the configuration folder holding `range` folders: each
// looked through for a profile's files (over 256 folders it asks at once).
void judgeProfileHomeSearch(benchmark::State& state, bool profiles) {
    const ProfileHome box(2);
    const PermissionPolicy policy = box.policy(profiles);
    const fs::path wide = box.home / ".config/wide";
    for (int i = 0; i < state.range(0); ++i) {
        fs::create_directories(wide / ("d" + std::to_string(i)) / "x");
    }
    const JSONValue input(JSONValue::Object{{"pattern", "token"}, {"path", wide.string()}});
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Grep", input));
    }
}
BENCHMARK_CAPTURE(judgeProfileHomeSearch, inTheProject, true)->Arg(10)->Arg(120)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A read of a 64 kB path below the configuration folder: judged by the first folders on its way.
void judgeLongProfileHomePath(benchmark::State& state, bool profiles) {
    const ProfileHome box(2);
    const PermissionPolicy policy = box.policy(profiles);
    std::string path = (box.home / ".config/program-1").string();
    while (path.size() + 16 < PermissionPolicy::sizeLimit) {
        path += "/Default";
    }
    path += "/file";
    const JSONValue input(JSONValue::Object{{"file_path", path}});
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Read", input));
    }
    state.SetLabel(std::to_string(path.size()) + " bytes");
}
BENCHMARK_CAPTURE(judgeLongProfileHomePath, inTheProject, true)->Unit(benchmark::kMicrosecond);

// `file -f` of a list of `range` names below the configuration folder (120 of them is about as
// many as one command may name; 64 kB of names is the longest list read, and names too many).
void judgeNameList(benchmark::State& state, bool profiles) {
    const ProfileHome box(200);
    const PermissionPolicy policy = box.policy(profiles);
    std::string list;
    const auto size = static_cast<std::size_t>(state.range(0));
    for (int i = 0; size < 1000 ? i < state.range(0) : list.size() + 200 < size; ++i) {
        list += box.settings(i) + "\n";
    }
    std::FILE* file = std::fopen((box.root / "names").c_str(), "w");
    std::fwrite(list.data(), 1, list.size(), file);
    std::fclose(file);
    const JSONValue input(JSONValue::Object{{"command", "file -f names"}});
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Bash", input));
    }
    state.SetLabel(std::to_string(list.size()) + " bytes of names");
}
BENCHMARK_CAPTURE(judgeNameList, inTheProject, true)->Arg(20)->Arg(127)->Arg(64 * 1024)->Unit(benchmark::kMicrosecond);

// 64 kB of words, every one a path below the configuration folder: over the number of files one
// command may name, so it asks once they are counted.
void judgeProfileHomeWords(benchmark::State& state) {
    const ProfileHome box(200);
    const PermissionPolicy policy = box.policy(true);
    std::string command = "cat";
    for (int i = 0; command.size() + 200 < PermissionPolicy::sizeLimit; ++i) {
        command += " " + box.settings(i);
    }
    const JSONValue input(JSONValue::Object{{"command", command}});
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Bash", input));
    }
    state.SetLabel(std::to_string(command.size()) + " bytes");
}
BENCHMARK(judgeProfileHomeWords)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// A project holding `files` files in folders of 25, each with a second name beside it (a copy
// made as a hard link): a command reading 120 of them finds each one's names by listing its
// folder, and a search of the project counts the names of every file beneath it (past the
// entries a search may look at, it asks). With `away` the second names lie outside the project
// (a package store): the read asks at the first file, and the search once it has looked through
// the project.
void judgeLinkedFiles(benchmark::State& state, bool search, bool away) {
    const fs::path root = makeProject();
    const fs::path home = root / "home";
    const fs::path project = root / "project";
    fs::create_directories(project / ".korvanta");
    fs::create_directories(home / ".ssh");
    std::fclose(std::fopen((home / ".ssh/id_rsa").c_str(), "w"));
    const auto files = static_cast<int>(state.range(0));
    std::string command = "cat";
    for (int i = 0; i < files; ++i) {
        const fs::path folder = project / "src" / std::to_string(i / 25);
        const fs::path store = root / "store" / std::to_string(i / 25);
        if (i % 25 == 0) {
            fs::create_directories(folder);
            fs::create_directories(store);
        }
        const std::string name = "module-" + std::to_string(i) + ".js";
        std::fclose(std::fopen((folder / name).c_str(), "w"));
        fs::create_hard_link(folder / name, (away ? store : folder) / ("copy-" + name));
        if (i < 120) {
            command += " src/" + std::to_string(i / 25) + "/" + name;
        }
    }
    const PermissionPolicy policy(PermissionMode::default_, {project.string()}, "/opt/korvanta/bin/korvanta",
                                  SecretPaths::ofUser({{"HOME", home.string()}}));
    const JSONValue input(JSONValue::Object{{"command", search ? std::string("rg -n module src") : command}});
    const auto decision = policy.decide("Bash", input);
    // A read asks when, and only when, the second names lie away.
    if (!search && (decision == PermissionPolicy::Decision::ask) != away) {
        state.SkipWithError("the linked files were not judged as expected");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Bash", input));
    }
    state.SetLabel(decision == PermissionPolicy::Decision::allow ? "allowed" : "asks");
    removeTree(root);
}
BENCHMARK_CAPTURE(judgeLinkedFiles, read, false, false)->Arg(120)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeLinkedFiles, readAway, false, true)->Arg(120)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeLinkedFiles, search, true, false)->Arg(120)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeLinkedFiles, searchAway, true, true)->Arg(120)->Arg(2000)->Unit(benchmark::kMicrosecond);

// A search of a folder 2,000 levels deep ("grep -r" of its top: past the folders a search may
// look through, it asks), and of the folder at its bottom by the Grep tool (a path of 2,000
// names).
void judgeDeepSearch(benchmark::State& state, bool bottom) {
    const fs::path root = makeProject();
    const PermissionPolicy policy = policyFor(root);
    const auto depth = static_cast<int>(state.range(0));
    const std::string deep = makeDeepFolder(root, depth);
    const JSONValue input =
        bottom ? JSONValue(JSONValue::Object{{"pattern", "token"}, {"path", (root / deep).string()}})
               : JSONValue(JSONValue::Object{{"command", "grep -rn token d"}});
    const char* tool = bottom ? "Grep" : "Bash";
    const auto decision = policy.decide(tool, input);
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide(tool, input));
    }
    state.SetLabel(decision == PermissionPolicy::Decision::allow ? "allowed" : "asks");
    removeTree(root);
}
BENCHMARK_CAPTURE(judgeDeepSearch, ofTheTop, false)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeDeepSearch, atTheBottom, true)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Globs as options' values in a folder of 4,000 images: "find . -name *.png" and the like, each
// read with the glob as its names, as written and gone.
void judgeGlobValues(benchmark::State& state, int patterns) {
    const fs::path root = makeProject();
    const PermissionPolicy policy = policyFor(root);
    for (int i = 0; i < 4000; ++i) {
        std::fclose(std::fopen((root / ("icon-" + std::to_string(i) + (i % 2 == 0 ? ".png" : ".svg"))).c_str(), "w"));
    }
    std::string command = "find .";
    const char* kinds[] = {"*.png", "*.svg", "*.jpg", "*.gif", "*.webp", "*.ico"};
    for (int i = 0; i < patterns; ++i) {
        command += std::string(i == 0 ? "" : " -o") + " -name " + kinds[i % 6];
    }
    const JSONValue input(JSONValue::Object{{"command", command}});
    const auto decision = policy.decide("Bash", input);
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Bash", input));
    }
    state.SetLabel(decision == PermissionPolicy::Decision::allow ? "allowed" : "asks");
    removeTree(root);
}
BENCHMARK_CAPTURE(judgeGlobValues, one, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeGlobValues, six, 6)->Unit(benchmark::kMicrosecond);

// Paths of 64 kB (256 folders of 250-byte names) read, written and named by a command: each is
// looked up in the file system, its device and inode compared with the secrets'.
void judgeLongPaths(benchmark::State& state, int kind) {
    const fs::path root = makeProject();
    const std::string name(250, 'n');
    int folder = ::open((root / ".korvanta").c_str(), O_RDONLY | O_DIRECTORY);
    std::string path = (root / ".korvanta").string();
    while (path.size() + name.size() + 12 < PermissionPolicy::sizeLimit) {
        ::mkdirat(folder, name.c_str(), 0755);
        int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(folder);
        folder = next;
        path += "/" + name;
    }
    ::close(::openat(folder, "icon.png", O_WRONLY | O_CREAT, 0644));
    ::close(folder);
    path += "/icon.png";
    const PermissionPolicy policy = policyFor(root);
    const JSONValue input = kind == 0   ? JSONValue(JSONValue::Object{{"file_path", path}})
                            : kind == 1 ? JSONValue(JSONValue::Object{{"file_path", path}})
                                        : JSONValue(JSONValue::Object{{"command", "cat " + path}});
    const char* tool = kind == 0 ? "Read" : kind == 1 ? "Write" : "Bash";
    if (policy.decide(tool, input) != PermissionPolicy::Decision::allow) {
        state.SkipWithError("the long path was not allowed");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide(tool, input));
    }
    state.SetLabel(std::to_string(path.size()) + " bytes");
    removeTree(root);
}
BENCHMARK_CAPTURE(judgeLongPaths, read, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeLongPaths, write, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeLongPaths, cat, 2)->Unit(benchmark::kMicrosecond);

// 64 kB of words: "$HOME" paths for find, each made the home folder before it is judged.
void judgeHomeWords(benchmark::State& state) {
    const fs::path root = makeProject();
    const PermissionPolicy policy = policyFor(root);
    std::string command = "find";
    while (command.size() + 24 < PermissionPolicy::sizeLimit) {
        command += " $HOME/Pictures/a";
    }
    command += " -name '*.png'";
    const JSONValue input(JSONValue::Object{{"command", command}});
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Bash", input));
    }
    state.SetLabel(std::to_string(command.size()) + " bytes");
    removeTree(root);
}
BENCHMARK(judgeHomeWords)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// A home holding profiles where no list names them (LibreWolf's, a portable Tor Browser's,
// Slack's local storage, one Firefox keeps among the documents as its profiles.ini says) and a
// project inside it: 120 files at its top, 400 folders of sources, 600 icon folders in its state
// folder. With `mounted`, the key folder is merged into the project by an overlay and the home is
// bind-mounted into its state folder.
struct OddHome {
    fs::path top = makeProject();
    fs::path home = top / "home";
    fs::path project = home / "work/icons";
    bool mounted = false;

    explicit OddHome(bool mount) {
        for (const char* file : {".librewolf/lw.default/logins.json", ".librewolf/lw.default/key4.db",
                                 "tor-browser/Browser/TorBrowser/Data/Browser/profile.default/cookies.sqlite",
                                 ".config/Slack/Local Storage/leveldb/000003.log", "Documents/ffprof/key4.db",
                                 ".ssh/id_rsa"}) {
            writeText(home / file, "secret");
        }
        writeText(home / ".mozilla/firefox/profiles.ini",
              "[Profile0]\nIsRelative=0\nPath=" + (home / "Documents/ffprof").string() + "\n");
        for (int i = 0; i < 40; ++i) {
            writeText(home / "Documents/letters" / ("letter-" + std::to_string(i) + ".md"), "text");
        }
        for (int i = 0; i < 120; ++i) {
            writeText(project / ("notes-" + std::to_string(i) + ".md"), "text");
        }
        for (int i = 0; i < 400; ++i) {
            fs::create_directories(project / "src" / ("module-" + std::to_string(i)));
        }
        for (int i = 0; i < 600; ++i) {
            fs::create_directories(project / ".korvanta/sets/set-001" / ("icon-" + std::to_string(i)));
        }
        if (mount) {
            for (const char* folder : {"ovl", ".korvanta/bindhome"}) {
                fs::create_directories(project / folder);
            }
            fs::create_directories(top / "upper");
            fs::create_directories(top / "work");
            const std::string options = "lowerdir=" + (home / ".ssh").string() + ",upperdir=" + (top / "upper").string() +
                                        ",workdir=" + (top / "work").string();
            mounted = ::mount("overlay", (project / "ovl").c_str(), "overlay", 0, options.c_str()) == 0 &&
                      ::mount(home.c_str(), (project / ".korvanta/bindhome").c_str(), nullptr, MS_BIND, nullptr) == 0;
        }
    }
    ~OddHome() {
        for (const char* folder : {"ovl", ".korvanta/bindhome"}) {
            ::umount2((project / folder).c_str(), MNT_DETACH);
        }
        removeTree(top);
    }
    PermissionPolicy policy() const {
        return PermissionPolicy(PermissionMode::default_, {project.string()}, "/opt/korvanta/bin/korvanta",
                                SecretPaths::ofUser({{"HOME", home.string()}}));
    }
};

enum class OddCase {
    profileRead,      // cat of LibreWolf's logins.json: asks
    everydayReads,    // cat of the project's 120 files: allowed
    projectSearch,    // the Grep tool over the project: allowed
    documentsSearch,  // grep -r of the documents, which hold the profile: asks
    profileList,      // file -f of 127 names, the last Tor Browser's cookies: asks
    everydayList,     // file -f of 127 of the project's files: allowed
    throughOverlay,   // cat of the key through the overlay: asks
    throughBind,      // cat of 120 of the project's files through the bind of the home: asks
    bindList,         // file -f of 127 names through the bind, the last Slack's local storage: asks
};

void judgeOddHome(benchmark::State& state, OddCase kind) {
    const bool throughMounts = kind == OddCase::throughOverlay || kind == OddCase::throughBind || kind == OddCase::bindList;
    const OddHome box(throughMounts);
    if (throughMounts && !box.mounted) {
        state.SkipWithError("no overlay or bind mount could be made here");
        return;
    }
    const PermissionPolicy policy = box.policy();
    const std::string bindhome = box.project.string() + "/.korvanta/bindhome/";
    const std::string bound = bindhome + "work/icons/";
    auto names = [&](const std::string& prefix, const std::string& last) {
        std::string list;
        for (int i = 0; i < 126; ++i) {
            list += prefix + "notes-" + std::to_string(i % 120) + ".md\n";
        }
        return list + last + "\n";
    };
    auto writeList = [&](const std::string& list) {
        std::FILE* file = std::fopen((box.project / "names").c_str(), "w");
        std::fwrite(list.data(), 1, list.size(), file);
        std::fclose(file);
    };
    std::string tool = "Bash";
    JSONValue input;
    PermissionPolicy::Decision expected = PermissionPolicy::Decision::ask;
    std::string command;
    switch (kind) {
    case OddCase::profileRead:
        command = "cat ~/.librewolf/lw.default/logins.json";
        break;
    case OddCase::everydayReads:
    case OddCase::throughBind:
        command = "cat";
        for (int i = 0; i < 120; ++i) {
            command += " " + std::string(kind == OddCase::throughBind ? bound : "") + "notes-" + std::to_string(i) + ".md";
        }
        // Through the bind of the home its source is not the project.
        expected = kind == OddCase::throughBind ? PermissionPolicy::Decision::ask : PermissionPolicy::Decision::allow;
        break;
    case OddCase::projectSearch:
        tool = "Grep";
        input = JSONValue(JSONValue::Object{{"pattern", "token"}, {"path", box.project.string()}});
        expected = PermissionPolicy::Decision::allow;
        break;
    case OddCase::documentsSearch:
        command = "grep -r token ~/Documents";
        break;
    case OddCase::profileList:
        writeList(names("", (box.home / "tor-browser/Browser/TorBrowser/Data/Browser/profile.default/cookies.sqlite").string()));
        command = "file -f names";
        break;
    case OddCase::everydayList:
        writeList(names("", "notes-1.md"));
        command = "file -f names";
        expected = PermissionPolicy::Decision::allow;
        break;
    case OddCase::throughOverlay:
        command = "cat ovl/id_rsa";
        break;
    case OddCase::bindList:
        writeList(names(bound, bindhome + ".config/Slack/Local Storage/leveldb/000003.log"));
        command = "file -f names";
        break;
    }
    if (tool == "Bash") {
        input = JSONValue(JSONValue::Object{{"command", command}});
    }
    if (policy.decide(tool, input) != expected) {
        state.SkipWithError("the request was not judged as expected");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide(tool, input));
    }
    state.counters["mounts"] = manyMounts.made();
}
BENCHMARK_CAPTURE(judgeOddHome, profileRead, OddCase::profileRead)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeOddHome, everydayReads, OddCase::everydayReads)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeOddHome, projectSearch, OddCase::projectSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeOddHome, documentsSearch, OddCase::documentsSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeOddHome, profileList, OddCase::profileList)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeOddHome, everydayList, OddCase::everydayList)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeOddHome, throughOverlay, OddCase::throughOverlay)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeOddHome, throughBind, OddCase::throughBind)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeOddHome, bindList, OddCase::bindList)->Unit(benchmark::kMicrosecond);

// The application makes the policy for each request it judges: the user's places.
void makeOddHomePolicy(benchmark::State& state) {
    const OddHome box(false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(box.policy());
    }
    state.counters["mounts"] = manyMounts.made();
}
BENCHMARK(makeOddHomePolicy)->Unit(benchmark::kMicrosecond);

// A path 2,000 levels deep full of "..": each level steps down and back up ("d/../d/d/../d/…"),
// read by the Read tool, by cat and searched by grep -r, in the project; and the same climbing
// out of it, which asks.
void judgeClimbingPath(benchmark::State& state, int kind) {
    const fs::path root = makeProject();
    const PermissionPolicy policy = policyFor(root);
    const auto depth = static_cast<int>(state.range(0));
    const std::string deep = makeDeepFolder(root, depth);
    std::string path = root.string();
    for (int i = 0; i < depth; ++i) {
        path += i % 2 == 0 ? "/d/../d" : "/d";
    }
    if (kind == 3) {
        for (int i = 0; i < depth + 2; ++i) {
            path += "/..";
        }
        path += "/etc/shadow";
    } else {
        path += "/icon.png";
    }
    const char* tool = kind == 0 || kind == 3 ? "Read" : "Bash";
    const JSONValue input = kind == 0 || kind == 3 ? JSONValue(JSONValue::Object{{"file_path", path}})
                            : kind == 1             ? JSONValue(JSONValue::Object{{"command", "cat " + path}})
                                        : JSONValue(JSONValue::Object{{"command", "grep -r x " + path.substr(0, path.size() - 9)}});
    const auto decision = policy.decide(tool, input);
    if ((decision == PermissionPolicy::Decision::allow) != (kind != 3)) {
        state.SkipWithError("the climbing path was not judged as expected");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide(tool, input));
    }
    state.SetLabel(std::to_string(path.size()) + " bytes, " +
                   (decision == PermissionPolicy::Decision::allow ? "allowed" : "asks"));
    removeTree(root);
}
BENCHMARK_CAPTURE(judgeClimbingPath, read, 0)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeClimbingPath, cat, 1)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeClimbingPath, search, 2)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgeClimbingPath, outOfTheProject, 3)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

std::string sha512Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha512(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

// A project whose packages pnpm and uv installed from stores in the home: 120 package files of
// each read by one command (each a hard link of its store's object, which is looked up: pnpm's by
// the SHA-512 of the file, uv's among 2,000 unpacked wheels, the one that held the package's
// other files first), and a search of the packages.
void judgePackageFiles(benchmark::State& state, int kind) {
    const fs::path top = makeProject();
    const fs::path root = top / "project";
    const fs::path home = top / "home";
    const fs::path store = home / ".local/share/pnpm/store/v11";
    const fs::path cache = home / ".cache/uv/archive-v0";
    fs::create_directories(root / ".korvanta");
    writeText(root / "node_modules/.modules.yaml", "{\n  \"storeDir\": \"" + store.string() + "\"\n}\n");
    for (int i = 0; i < 2000; ++i) {
        fs::create_directories(cache / ("wheel" + std::to_string(i)));
    }
    std::string command = "cat";
    for (int i = 0; i < 120; ++i) {
        const std::string content = "module.exports = " + std::to_string(i) + ";\n" + std::string(2000, 'x');
        const std::string digest = sha512Hex(content);
        const fs::path object = store / "files" / digest.substr(0, 2) / digest.substr(2);
        writeText(object, content);
        const fs::path file = root / "node_modules/.pnpm/pkg@1.0.0/node_modules/pkg" / ("f" + std::to_string(i) + ".js");
        fs::create_directories(file.parent_path());
        fs::create_hard_link(object, file);
        // One wheel holds the package, among 2,000 unpacked ones.
        const fs::path wheel = cache / "wheel1500" / "pkg" / ("m" + std::to_string(i) + ".py");
        writeText(wheel, content);
        const fs::path module = root / ".venv/lib/python3.11/site-packages/pkg" / ("m" + std::to_string(i) + ".py");
        fs::create_directories(module.parent_path());
        fs::create_hard_link(wheel, module);
        command += kind == 0 ? " " + file.string() : " " + module.string();
    }
    const PermissionPolicy policy(PermissionMode::default_, {root.string()}, "/opt/korvanta/bin/korvanta",
                                  SecretPaths::ofUser({{"HOME", home.string()}}));
    const JSONValue input = kind == 2 ? JSONValue(JSONValue::Object{{"command", std::string("grep -r x node_modules .venv")}})
                                      : JSONValue(JSONValue::Object{{"command", command}});
    const auto decision = policy.decide("Bash", input);
    if (decision != PermissionPolicy::Decision::allow) {
        state.SkipWithError("the package files were not allowed");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Bash", input));
    }
    removeTree(top);
}
BENCHMARK_CAPTURE(judgePackageFiles, pnpm, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgePackageFiles, uv, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgePackageFiles, search, 2)->Unit(benchmark::kMicrosecond);

// The system's public files: a read, a search of a folder of them, and a search of /etc, which
// holds files not every account may read (it asks).
void judgePublicFiles(benchmark::State& state, int kind) {
    const fs::path root = makeProject();
    const PermissionPolicy policy = policyFor(root);
    const std::string command = kind == 0 ? "cat /usr/share/common-licenses/GPL-3"
                                : kind == 1 ? "grep -r GNU /usr/share/common-licenses"
                                            : "grep -r root /etc";
    const JSONValue input(JSONValue::Object{{"command", command}});
    const auto decision = policy.decide("Bash", input);
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Bash", input));
    }
    state.SetLabel(decision == PermissionPolicy::Decision::allow ? "allowed" : "asks");
    removeTree(root);
}
BENCHMARK_CAPTURE(judgePublicFiles, read, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgePublicFiles, search, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(judgePublicFiles, searchOfEtc, 2)->Unit(benchmark::kMicrosecond);

} // namespace
