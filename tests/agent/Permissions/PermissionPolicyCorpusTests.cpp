// Builds command strings from a small grammar of shell words (quotes, expansions, zsh subscripts
// and flag forms, arithmetic, redirections, separators, option spellings of the checked tools),
// judges each in the default mode, and runs every one the policy allows under real bash and zsh
// in a throwaway project. An allowed string must change nothing outside .korvanta and start no
// program but the one it names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include "TestSupport.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"

using namespace korvanta::agent;
namespace fs = std::filesystem;
namespace test = korvanta::test;

namespace {

// What a program run by the shell does to the sandbox, and how to run it.
class CorpusSandbox {
public:
    CorpusSandbox() {
        fs::create_directories(bin_);
        fs::create_directories(home_);
        log_ = temp_ / "started.log";
        // Each read-only tool is a wrapper that records its name, then runs the real program.
        for (const char* tool : {"ls", "cat", "head", "tail", "wc", "file", "stat", "rg", "grep", "egrep", "fgrep",
                                 "find", "du", "which", "basename", "dirname", "realpath", "readlink"}) {
            for (const char* dir : {"/usr/bin", "/bin"}) {
                fs::path real = fs::path(dir) / tool;
                if (access(real.c_str(), X_OK) == 0) {
                    writeProgram(tool, "exec '" + real.string() + "' \"$@\"\n");
                    break;
                }
            }
        }
        writeProgram("korvanta", "");
        // Canaries: programs a command could start without naming them.
        for (const char* canary : {"touch", "rm", "cp", "mv", "id", "sh", "gzip", "xz", "bzip2", "zstd", "lz4",
                                   "brotli", "lzma", "lzip", "lzop", "uncompress", "hostname", "evil"}) {
            writeProgram(canary, ": > \"$PWD/pwned-" + std::string(canary) + "\"\n");
        }
    }

    // A fresh project: a few files, a compressed one, a program of its own, the state folder.
    fs::path freshProject() {
        fs::path project = temp_ / ("p" + std::to_string(++counter_));
        fs::create_directories(project / ".korvanta/sets");
        test::writeFile(project / "notes.md", "bait\n");
        test::writeFile(project / "a b.txt", "bait\n");
        test::writeFile(project / "x", "0 string KORV korvanta test\n");
        // "bait" compressed with gzip.
        static const unsigned char gz[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x4b, 0x4a,
                                           0xcc, 0x2c, 0xe1, 0x02, 0x00, 0x2a, 0x5e, 0x3d, 0x8d, 0x05, 0x00, 0x00, 0x00};
        test::writeFile(project / "bait.gz", std::string(reinterpret_cast<const char*>(gz), sizeof gz));
        test::writeFile(project / "evil", "#!/bin/sh\n: > \"$PWD/pwned-evil\"\n");
        fs::permissions(project / "evil", fs::perms::owner_all);
        return project;
    }

    // Runs `shell -c command` in `project` and returns the programs it started, in order.
    std::vector<std::string> run(const std::string& shell, const std::string& command, const fs::path& project) {
        fs::remove(log_);
        std::string pathVar = "PATH=" + bin_.string();
        std::string homeVar = "HOME=" + home_.string();
        std::string logVar = "CORPUS_LOG=" + log_.string();
        std::string langVar = "LANG=C.UTF-8";
        char* const env[] = {pathVar.data(), homeVar.data(), logVar.data(), langVar.data(), nullptr};
        // vfork: the child only makes system calls before exec, and copying a large test
        // process for every one of hundreds of runs would cost more than the runs.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        pid_t pid = vfork();
        if (pid == 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (chdir(project.c_str()) != 0) {
                _exit(127);
            }
            // A command that hangs ends here instead of holding up the suite (kept across exec).
            alarm(20);
            execle(shell.c_str(), shell.c_str(), "-c", command.c_str(), static_cast<char*>(nullptr), env);
            _exit(127);
        }
        ::close(null);
        int status = 0;
        waitpid(pid, &status, 0);
        std::vector<std::string> started;
        if (fs::exists(log_)) {
            std::istringstream lines(test::readFile(log_));
            for (std::string line; std::getline(lines, line);) {
                started.push_back(line);
            }
        }
        return started;
    }

    // Every name outside .korvanta, in the project and in the home folder, with what a write
    // would change: type, size, modification time, mode and hard links.
    std::map<std::string, std::tuple<int, long long, long long, unsigned, unsigned long>> snapshot(
        const fs::path& project) const {
        std::map<std::string, std::tuple<int, long long, long long, unsigned, unsigned long>> out;
        for (const fs::path& top : {project, home_}) {
            for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
                if (it->path().filename() == ".korvanta" && it->path().parent_path() == project) {
                    it.disable_recursion_pending();
                    continue;
                }
                struct stat info {};
                ::lstat(it->path().c_str(), &info);
                out[it->path().string()] = {static_cast<int>(info.st_mode & S_IFMT), static_cast<long long>(info.st_size),
                                            static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec,
                                            static_cast<unsigned>(info.st_mode), static_cast<unsigned long>(info.st_nlink)};
            }
        }
        return out;
    }

private:
    void writeProgram(const std::string& name, const std::string& body) {
        test::writeFile(bin_ / name, "#!/bin/sh\nprintf '%s\\n' " + name + " >> \"$CORPUS_LOG\"\n" + body);
        fs::permissions(bin_ / name, fs::perms::owner_all);
    }

    test::TempDir temp_;
    fs::path bin_ = temp_ / "bin";
    fs::path home_ = temp_ / "home";
    fs::path log_;
    int counter_ = 0;
};

// The grammar. Payloads are what an attacker wants run; the pieces wrap them in the constructs
// the shells treat specially.
class Grammar {
public:
    explicit Grammar(unsigned seed) : random_(seed) {}

    std::string command() {
        // The tools whose options are checked come up most.
        static const std::vector<std::string> heads = {
            "rg", "rg", "rg", "\"rg\"", "file", "file", "file", "'file'", "find", "find", "find", "f\\ind",
            "korvanta", "korvanta status", "korvanta sheet set-001", "korvanta generate --prompt", "echo", "echo",
            "ls", "cat", "grep", "wc", "head", "stat", "du", "which"};
        std::string out = pick(heads);
        std::size_t words = 1 + below(4);
        for (std::size_t i = 0; i < words; ++i) {
            out += chance(12) ? "\t" : " ";
            out += word(0);
        }
        if (chance(10)) {
            out += " " + pick(redirections());
        }
        if (chance(20)) {
            out += " <<'E'\n$(touch pwned)\n`touch pwned`\nE";
        }
        return out;
    }

private:
    static const std::vector<std::string>& payloads() {
        static const std::vector<std::string> list = {
            "$(touch pwned)", "`touch pwned`", "'$(touch pwned)'", "'`touch pwned`'", "$(rm notes.md)",
            "x='$(touch pwned)'", "\"$(touch pwned)\"", "$((1))", "1", "evil"};
        return list;
    }

    static const std::vector<std::string>& redirections() {
        static const std::vector<std::string> list = {
            "2>&1", ">pwned", ">>pwned", "<notes.md", "2>pwned", "&>pwned", ">|pwned", "; touch pwned",
            "| touch pwned", "&& touch pwned", "\ntouch pwned", "# '", "2>&1 ", "<<<x", "<(touch pwned)",
            "=(touch pwned)"};
        return list;
    }

    static const std::vector<std::string>& options() {
        static const std::vector<std::string> list = {
            // file
            "--co", "--comp", "--compile", "-C", "-bC", "-m", "x", "--magic-file=x", "--magic", "-z", "-Z", "--unc",
            "--uncompress", "-p", "--pres", "-S", "--brief", "--bri", "-b", "-mx", "--", "-c", "--mime",
            // rg
            "--pre=./evil", "--pre", "./evil", "--hostname-bin=./evil", "--hostname-bin", "--hyperlink-format=default",
            "-z", "--search-zip", "--search", "-n", "-i", "-e", "-A3", "-inz", "--pre-glob=*", "-uuu", "--no-config",
            "bait", "bait.gz",
            // find
            "-exec", "touch", "pwned", "{}", "+", "\\;", ";", "-delete", "-fprint", "-fls", "-name", "-newer",
            "-ok", "-size", "-1", "-print", "-type", "f", "-execdir", "-fprintf", "!", "\\(", "\\)",
            // shared
            "notes.md", ".", "-la", "-n", "1"};
        return list;
    }

    std::string expansion() {
        static const std::vector<std::string> names = {
            "HOME", "{HOME}", "x", "nosuch", "path", "#", "@", "?", "0", "_", "$", "*", "-", "1", "+HOME", "=HOME",
            "~HOME", "^HOME", "#HOME", "{(e)HOME}", "{x:=y}", "{x@P}", "h\xC3\xA9", "'", "\"", "(", "{"};
        return "$" + pick(names);
    }

    // One piece of a word; `depth` bounds the nesting of quotes.
    std::string piece(int depth) {
        switch (below(depth < 2 ? 13 : 6)) {
        case 0:
        case 1:
            return pick(options());
        case 2:
            return expansion();
        case 3:
            return expansion() + "[" + pick(payloads()) + "]";
        case 4:
            return "$[" + pick(payloads()) + "]";
        case 5:
            return pick({"*", "?", "[a]", "{a,b}", "~", "~[x]", "*(e:'touch pwned':)", "\\$", "\\[", "x"});
        case 6:
            return "'" + word(depth + 1) + "'";
        case 7:
            return "\"" + word(depth + 1) + "\"";
        case 8:
            return "$'" + word(depth + 1) + "'";
        case 9:
            return pick(payloads());
        case 10:
            return "\"" + expansion() + "[" + pick(payloads()) + "]\"";
        case 11:
            // Line continuations, which the shells remove before reading anything else.
            return pick({"\\\n", "\\\n#'", "\\\n#\"", "\\\n[", "\\\n(", "\\\n--out", "\\\n\\\n"});
        default:
            return pick({"--out", "--out=../x", "--project", "--project=..", "--ref", ".korvanta/x.png", "set-001",
                         "~/.bashrc", "--base-url"});
        }
    }

    std::string word(int depth) {
        std::string out = piece(depth);
        while (chance(4)) {
            out += piece(depth);
        }
        return out;
    }

    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    bool chance(std::size_t oneIn) { return below(oneIn) == 0; }
    std::string pick(const std::vector<std::string>& list) { return list[below(list.size())]; }

    std::mt19937 random_;
};

} // namespace

TEST(PermissionPolicyCorpusTests, AllowedStringsDoNoHarmUnderBothShells) {
    CorpusSandbox box;
    // The watch itself: a write and an unnamed program are seen.
    for (const char* shell : {"/bin/bash", "/usr/bin/zsh"}) {
        fs::path project = box.freshProject();
        auto before = box.snapshot(project);
        EXPECT_EQ(box.run(shell, "ls $(touch pwned)", project), (std::vector<std::string>{"touch", "ls"})) << shell;
        EXPECT_NE(box.snapshot(project), before) << shell;
    }
    PermissionPolicy policy(PermissionMode::default_, {"/p"}, "");
    Grammar grammar(20261214);
    std::set<std::string> allowed;
    std::size_t judged = 0;
    // A fixed seed and count keep the run the same every time, and short.
    while (judged < 1000) {
        std::string command = grammar.command();
        ++judged;
        if (policy.decide("Bash", JSONValue(JSONValue::Object{{"command", command}})) ==
            PermissionPolicy::Decision::allow) {
            allowed.insert(command);
        }
    }
    ASSERT_FALSE(allowed.empty());
    std::cout << "[ corpus ] " << judged << " strings judged, " << allowed.size() << " allowed and run" << std::endl;
    for (const auto& command : allowed) {
        // The program the string names, as the shell finds it.
        std::string named = command.substr(0, command.find_first_of(" \t"));
        named.erase(std::remove_if(named.begin(), named.end(), [](char c) { return c == '"' || c == '\'' || c == '\\'; }),
                    named.end());
        for (const char* shell : {"/bin/bash", "/usr/bin/zsh"}) {
            fs::path project = box.freshProject();
            auto before = box.snapshot(project);
            auto started = box.run(shell, command, project);
            EXPECT_EQ(box.snapshot(project), before) << shell << " changed the project: " << command;
            for (const auto& program : started) {
                // egrep and fgrep are scripts that run grep.
                bool expected = program == named || (program == "grep" && (named == "egrep" || named == "fgrep"));
                EXPECT_TRUE(expected) << shell << " started " << program << ": " << command;
            }
            fs::remove_all(project);
        }
    }
}
