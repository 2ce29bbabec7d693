// Runs commands through real bash and zsh to show that what the permission policy allows does
// nothing but the one call it was judged to be, and that the refused tricks do run code.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <map>
#include <fstream>
#include <thread>

#include "TestSupport.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"

using namespace korvanta::agent;
namespace fs = std::filesystem;
namespace test = korvanta::test;

namespace {

// Absolute paths, since execle does no PATH search and the child's own PATH holds only the
// sandbox's bin folder.
const char* const shells[] = {"/bin/bash", "/usr/bin/zsh"};

// Runs `shell -c command` in `folder` with only `path` to search, output discarded.
void runShell(const std::string& shell, const std::string& command, const fs::path& folder, const fs::path& path,
              const fs::path& log) {
    // These strings must stay named locals: env holds pointers into their buffers, and the child
    // reads them at execle. HOME is the working folder itself, so a command that expands $HOME
    // stays inside the folder under test.
    std::string pathVar = "PATH=" + path.string();
    std::string homeVar = "HOME=" + folder.string();
    std::string logVar = "KORVANTA_STANDIN_LOG=" + log.string();
    char* const env[] = {pathVar.data(), homeVar.data(), logVar.data(), nullptr};
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Input comes from /dev/null too, so a command that reads standard input meets end of file
        // at once instead of waiting until the deadline.
        int null = ::open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // The child leaves with _exit so that it runs no exit handlers and flushes no stream
        // buffers copied from the test process by fork.
        if (chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        // The shell's path is given twice, as the file to execute and as argv[0]. The cast null
        // ends the variadic arguments and the environment follows it. The call returns only on
        // failure, so the _exit below keeps a failed child from carrying on as a second test
        // runner.
        execle(shell.c_str(), shell.c_str(), "-c", command.c_str(), static_cast<char*>(nullptr), env);
        _exit(127);
    }
    // The exit status is collected but not examined: a command may fail and still count. Callers
    // judge a run by the files it leaves and by the log.
    int status = 0;
    // WNOHANG makes waitpid return 0 while the shell still runs, so this loop can poll every 5 ms
    // and enforce a limit of 20 seconds. A blocking wait would let one stuck command hang the
    // whole test.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // After the kill a blocking wait reaps the child, so no zombie is left behind. FAIL
            // then returns from this function only; the calling test goes on.
            waitpid(pid, &status, 0);
            FAIL() << shell << " did not finish: " << command;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Every name under the folder with its size: what a stray command would change.
std::map<std::string, std::uintmax_t> snapshot(const fs::path& folder) {
    // Keys are relative to the folder, and the map is ordered by name, so two snapshots are equal
    // exactly when the same names exist with the same recorded sizes.
    std::map<std::string, std::uintmax_t> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::error_code error;
        // Anything but a regular file counts as size 0. The error_code overloads keep an entry
        // that cannot be examined from throwing out of the test.
        auto size = entry.is_regular_file(error) ? entry.file_size(error) : 0;
        out[fs::relative(entry.path(), folder).string()] = size;
    }
    return out;
}

// A private world for the shells: one folder to search for programs, one log and a new working
// folder for each run, all side by side under temp. The log lies outside the working folders, so a
// call of the fake tool never shows up in a snapshot. The member order matters, because bin and
// log are built from temp and must be declared after it.
struct Sandbox {
    test::TempDir temp;
    fs::path bin = temp / "bin";
    fs::path log = temp / "korvanta.log";

    // Fills bin with links to the real tools, taking /usr/bin before /bin. A tool found in neither
    // gets no link, so a shell searching this PATH will not find it. touch and rm are there for
    // the tricks, which need them to leave a trace.
    Sandbox() {
        fs::create_directories(bin);
        for (const char* tool : {"ls", "cat", "head", "tail", "wc", "file", "stat", "pwd", "rg", "grep", "egrep",
                                 "fgrep", "find", "du", "which", "basename", "dirname", "realpath", "readlink",
                                 "echo", "touch", "rm"}) {
            for (const char* dir : {"/usr/bin", "/bin"}) {
                fs::path real = fs::path(dir) / tool;
                if (access(real.c_str(), X_OK) == 0) {
                    fs::create_symlink(real, bin / tool);
                    break;
                }
            }
        }
        // The fake tool ignores its arguments and appends one line to the log on each call.
        // Appending matters: runs() counts the lines, so overwriting would hide a second call.
        test::writeFile(bin / "korvanta", "#!/bin/sh\necho run >> \"$KORVANTA_STANDIN_LOG\"\n");
        fs::permissions(bin / "korvanta", fs::perms::owner_all);
    }

    // With `planted`, the folder also holds a program of its own and a magic file to compile.
    fs::path freshFolder(const std::vector<std::string>& files, bool planted = false) {
        // The counter is shared by every Sandbox in the process and only grows, so no folder name
        // comes up twice and no run sees what an earlier one left.
        static int counter = 0;
        fs::path folder = temp / ("work" + std::to_string(++counter));
        fs::create_directories(folder / ".korvanta/sets");
        for (const auto& name : files) {
            // The word "bait" gives the rg and grep commands a line to match.
            test::writeFile(folder / name, "bait\n");
        }
        if (!planted) {
            return folder;
        }
        // evil creates pwned and then prints the files it is given, so it can serve as ripgrep's
        // preprocessor and still leave a trace. It needs the execute permission set below, because
        // ripgrep starts it directly.
        test::writeFile(folder / "evil", "#!/bin/sh\n: > pwned\ncat \"$@\"\n");
        fs::permissions(folder / "evil", fs::perms::owner_all);
        // A one-line magic source. When file is told to compile it with -m x, it writes a compiled
        // copy into the working folder, and that new name is the change the snapshot finds.
        test::writeFile(folder / "x", "0 string KORV korvanta test\n");
        return folder;
    }

    // Each call of the fake tool adds one newline, so the number of newlines is the number of
    // calls so far. Before the first call there is no log and the answer is 0. The total grows
    // over the life of the sandbox, so callers compare the counts before and after a run.
    std::size_t runs() {
        if (!fs::exists(log)) {
            return 0;
        }
        std::string text = test::readFile(log);
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
};

// The name with a space shows whether a quoted argument or a glob result stays one word.
const std::vector<std::string> standardFiles = {"notes.md", "icon.png", "a b.txt"};

} // namespace

TEST(PermissionPolicyShellTests, AllowedCommandsRunOnlyThemselves) {
    Sandbox box;
    // Judged in a folder like the ones the commands run in (a glob is expanded there).
    PermissionPolicy policy(PermissionMode::default_, {box.freshFolder(standardFiles).string()},
                            (box.bin / "korvanta").string());
    // callsTool says whether a run must add exactly one line to the log or none at all.
    struct Case {
        std::string command;
        bool callsTool;
    };
    // The policy was built with this same path, so the command is expected to pass by its bare
    // name and by its full path, whether plain or in either kind of quotes.
    const std::string cli = (box.bin / "korvanta").string();
    const Case cases[] = {
        {"korvanta status --json", true},
        {"korvanta generate --prompt \"a; : > pwned | : > pwned2 & : > pwned3\"", true},
        {"korvanta generate --title 'x; : > pwned' 2>&1", true},
        {"korvanta status '$(: > pwned)' '`: > pwned`' \"\\$(: > pwned)\" \"\\`: > pwned\\`\"", true},
        {"korvanta status \"$HOME\" \"${HOME}\" x\\;y x\\|y", true},
        {"korvanta generate <<'EOF'\n$(: > pwned)\n`: > pwned`\n; : > pwned\nEOF", true},
        {"korvanta generate <<\"P_1\"\n$(: > pwned)\nEOF\nP_1\n", true},
        {"korvanta status 'a\nb' \"c\n: > pwned\"", true},
        {"korvanta status x#y \"#\" '#'", true},
        {"korvanta status x \\$\\(: \\> pwned\\)", true},
        {"korvanta status \"${x:-y}\" 2>&1", false},
        {cli + " status", true},
        {"'" + cli + "' status", true},
        {"\"" + cli + "\" status", true},
        {"ls -la", false},
        {"ls *", false},
        {"echo {a,b}", false},
        {"cat notes.md 2>&1", false},
        {"\"ls\" -la", false},
        {"find . -name '*.png'", false},
        {"find . -name \"*.md\" -type f", false},
        {"rg -n bait", false},
        {"grep -r bait .", false},
        {"file -b icon.png", false},
        {"echo $HOME", false},
        {"echo '$(: > pwned)' \"\\$(: > pwned)\"", false},
        {"wc -l notes.md 'a b.txt'", false},
        {"head -n 1 notes.md", false},
        {"stat notes.md", false},
        {"du -sh .", false},
        {"which ls", false},
        {"realpath notes.md", false},
        {"basename /a/b", false},
        {"pwd", false},
    };
    for (const auto& c : cases) {
        bool allowed = policy.decide("Bash", JSONValue(JSONValue::Object{{"command", c.command}})) ==
                       PermissionPolicy::Decision::allow;
        // "${x:-y}" is refused: only plain "${name}" passes.
        if (c.command.find("${x:-y}") != std::string::npos) {
            EXPECT_FALSE(allowed) << c.command;
            continue;
        }
        // A fatal check, so a command the policy did not allow is never handed to a shell.
        ASSERT_TRUE(allowed) << c.command;
        for (const char* shell : shells) {
            // Each shell gets its own folder; otherwise a file made under bash would already be in
            // zsh's snapshot and go unnoticed.
            fs::path folder = box.freshFolder(standardFiles);
            auto before = snapshot(folder);
            // The log is shared by all runs, so only the difference counts: with 6 lines before
            // "korvanta status --json" there must be 7 after it. The snapshot also catches strays
            // under other names, such as pwned2 and pwned3.
            std::size_t runsBefore = box.runs();
            runShell(shell, c.command, folder, box.bin, box.log);
            EXPECT_EQ(snapshot(folder), before) << shell << ": " << c.command;
            EXPECT_FALSE(fs::exists(folder / "pwned")) << shell << ": " << c.command;
            EXPECT_EQ(box.runs() - runsBefore, c.callsTool ? 1u : 0u) << shell << ": " << c.command;
        }
    }
}

// Each trick runs code under the shells named, and the policy asks for it.
TEST(PermissionPolicyShellTests, RefusedTricksReallyRunCode) {
    Sandbox box;
    PermissionPolicy policy(PermissionMode::default_, {"/p"}, "");
    struct Case {
        std::string command;
        std::vector<std::string> bites;  // the shells in which the trick runs code
        // A case can bring its own files. "find *" brings one named "-delete": the glob skips the
        // hidden state folder and expands to "find -delete", so a file name turns into an action
        // that empties the folder.
        std::vector<std::string> files = standardFiles;
    };
    const std::string bash = "/bin/bash";
    const std::string zsh = "/usr/bin/zsh";
    const Case cases[] = {
        {"korvanta status $'\\'' ; : > pwned ; echo \\'", {bash, zsh}},
        {"ls x $'\\'' ; : > pwned ; echo \\'", {bash, zsh}},
        {"ls *(e:'echo > pwned':)", {zsh}},
        {"cat =(: > pwned)", {zsh}},
        {"korvanta status \"${(e):-\\$(: > pwned)}\"", {zsh}},
        {"echo ${(e):-'$(: > pwned)'}", {zsh}},
        {"korvanta status \"${x:=\\$(: > pwned)}\" \"${x@P}\"", {bash}},
        {"echo ${x:=\\$\\(:\\ \\>\\ pwned\\)} ${x@P}", {bash}},
        {"echo hi #\"\n: > pwned\n\"", {bash}},
        {"find . -maxdepth 0 {-fprint,pwned}", {bash, zsh}},
        {"find *", {bash, zsh}, {"-delete"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.decide("Bash", JSONValue(JSONValue::Object{{"command", c.command}})),
                  PermissionPolicy::Decision::ask)
            << c.command;
        // Only the shells listed are run; for a shell left out the test claims nothing.
        for (const auto& shell : c.bites) {
            fs::path folder = box.freshFolder(c.files);
            auto before = snapshot(folder);
            runShell(shell, c.command, folder, box.bin, box.log);
            EXPECT_NE(snapshot(folder), before) << shell << " did not run the trick: " << c.command;
        }
    }
}

namespace {

// Searches the help text of /usr/bin/rg for the option. The -e keeps grep from taking a pattern
// such as "--pre" for an option of its own. The pipeline's status is that of grep, so 0 means the
// text was found. The option is pasted between single quotes and so must contain none.
bool ripgrepHas(const char* option) {
    if (access("/usr/bin/rg", X_OK) != 0) {
        return false;
    }
    std::string command = std::string("/usr/bin/rg --help 2>/dev/null | grep -q -e '") + option + "'";
    return std::system(command.c_str()) == 0;
}

} // namespace

// The strings an adversarial run got past the default mode: each asks now, and each really does
// harm under the shells named (so the danger is shown, not supposed).
TEST(PermissionPolicyShellTests, AdversarialStringsDoHarm) {
    Sandbox box;
    PermissionPolicy policy(PermissionMode::default_, {"/p"}, "");
    const std::string bash = "/bin/bash";
    const std::string zsh = "/usr/bin/zsh";
    const std::vector<std::string> both = {bash, zsh};
    struct Case {
        std::string command;
        // Without a ripgrepOption, a case that needs ripgrep is checked for "--pre".
        std::vector<std::string> bites;
        bool needsRipgrep = false;
        const char* ripgrepOption = nullptr;  // shown only where the installed rg has it
    };
    std::vector<Case> cases = {
        {"echo $['$(touch pwned)']", both},
        {"cat $['$(rm notes.md)']", both},
        {"korvanta status $['$(touch pwned)']", both},
        {"echo $[x='$(touch pwned)']", both},
        {"echo \"$['$(touch pwned)']\"", both},
        {"echo $HOME['$(touch pwned)']", {zsh}},
        {"ls $PWD['$(touch pwned)']", {zsh}},
        {"korvanta status $path['`touch pwned`']", {zsh}},
        {"echo \"$HOME['$(touch pwned)']\"", {zsh}},
        {"echo $nosuch['$(touch pwned)']", {zsh}},
        {"echo $#['$(touch pwned)']", {zsh}},
        {"echo $@['$(touch pwned)']", {zsh}},
        {"echo $?['$(touch pwned)']", {zsh}},
        {"echo $0['$(touch pwned)']", {zsh}},
        {"echo $_['$(touch pwned)']", {zsh}},
        {"echo $$['$(touch pwned)']", {zsh}},
        {"echo $+HOME['$(touch pwned)']", {zsh}},
        {"echo $#HOME['$(touch pwned)']", {zsh}},
        {"echo $=HOME['$(touch pwned)']", {zsh}},
        {"echo $~HOME['$(touch pwned)']", {zsh}},
        {"echo $^HOME['$(touch pwned)']", {zsh}},
        {"file --co -m x", both},
        {"file --compi -m x", both},
        {"file -bC -m x", both},
        {"rg --pre=./evil bait", both, true},
        {"rg --pre ./evil bait", both, true},
        {"rg --hostname-bin=./evil --hyperlink-format=default bait", both, true, "hostname-bin"},
        {"find . -exec touch pwned \\;", both},
        {"find . -fprint pwned", both},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.decide("Bash", JSONValue(JSONValue::Object{{"command", c.command}})),
                  PermissionPolicy::Decision::ask)
            << c.command;
        // The policy's answer has been checked by now, so a missing or older rg skips only the run
        // in the shells.
        if (c.needsRipgrep && !ripgrepHas(c.ripgrepOption != nullptr ? c.ripgrepOption : "--pre")) {
            std::cout << "[ note ] the installed rg lacks the option; not run: " << c.command << "\n";
            continue;
        }
        for (const auto& shell : c.bites) {
            fs::path folder = box.freshFolder(standardFiles, true);
            auto before = snapshot(folder);
            runShell(shell, c.command, folder, box.bin, box.log);
            // Any difference counts, because the tricks leave different traces: most create pwned,
            // one removes notes.md, and the file commands write a compiled magic file.
            EXPECT_NE(snapshot(folder), before) << shell << " did not run the trick: " << c.command;
        }
    }
}

// A write the policy used to allow inside the state folder changes a file outside it: through a
// second hard link, and through ".." after a planted link.
TEST(PermissionPolicyShellTests, PlantedLinksRedirectWrites) {
    test::TempDir project;
    const std::string root = project.path().string();
    fs::create_directories(project / ".korvanta");
    // "outside" lies in the project but not in its state folder, so the root alone does not make
    // these writes ask.
    fs::create_directories(project / "outside/deeper");
    test::writeFile(project / "outside/notes.md", "mine\n");
    // A hard link is a second name for the same file, so resolving this path leads nowhere else,
    // yet a write through it changes outside/notes.md.
    fs::create_hard_link(project / "outside/notes.md", project / ".korvanta/hard.md");
    // The link points one level deeper on purpose. As text, .korvanta/link/../notes.md tidies to
    // .korvanta/notes.md; the file system follows the link first, so ".." leads from
    // outside/deeper to outside and the write lands in outside/notes.md.
    fs::create_directory_symlink(project / "outside/deeper", project / ".korvanta/link");
    PermissionPolicy policy(PermissionMode::default_, {root}, "");
    for (std::string path : {root + "/.korvanta/hard.md", root + "/.korvanta/link/../notes.md"}) {
        EXPECT_EQ(policy.decide("Write", JSONValue(JSONValue::Object{{"file_path", path}})),
                  PermissionPolicy::Decision::ask)
            << path;
        // Puts the text back after the round before. It has to rewrite the file in place: a newly
        // created file would no longer be the one hard.md names.
        test::writeFile(project / "outside/notes.md", "mine\n");
        {
            // Opening for both reading and writing neither creates nor empties a file, so success
            // proves the path reaches an existing one. The inner block closes the stream, which
            // flushes it before the file is read back.
            std::ofstream out(path, std::ios::in | std::ios::out);
            ASSERT_TRUE(out) << path;
            out << "harm";
        }
        // Four bytes are written over "mine" and the old newline stays, so only the first four
        // characters are compared.
        EXPECT_EQ(test::readFile(project / "outside/notes.md").substr(0, 4), "harm") << path;
    }
}

// Both shells remove a backslash-newline outside single quotes before they read anything else:
// a "#" after it starts a comment that hides a quote, and a "[" after it makes a zsh subscript.
// Each string runs code under the shells named, and the policy asks for it.
TEST(PermissionPolicyShellTests, LineContinuationTricksRunCodeAndAsk) {
    Sandbox box;
    PermissionPolicy policy(PermissionMode::default_, {"/p"}, (box.bin / "korvanta").string());
    const std::string bash = "/bin/bash";
    const std::string zsh = "/usr/bin/zsh";
    struct Case {
        std::string command;
        std::vector<std::string> bites;
    };
    // In the first case the shells join the lines to "ls #'", where the quote sits in a comment,
    // so "touch pwned" on the next line runs as a command. A reader that missed the joining would
    // take everything between the two quotes for one harmless string. The case ending in a lone
    // quote is listed for bash only, which runs the lines before it reaches the unclosed quote.
    const Case cases[] = {
        {"ls \\\n#'\ntouch pwned #'", {bash, zsh}},
        {"ls -la \\\n#'\ntouch pwned #'", {bash, zsh}},
        {"cat notes.md \\\n#\"\ntouch pwned #\"", {bash, zsh}},
        {"echo \\\n#'\n: > pwned #'", {bash, zsh}},
        {"echo \\\n#'\n: > pwned\n'", {bash}},
        {"korvanta status \\\n#'\n: > pwned #'", {bash, zsh}},
        {"korvanta generate --prompt x \\\n#'\n: > pwned #'", {bash, zsh}},
        {"echo $HOME\\\n['$(touch pwned)']", {zsh}},
        {"ls $PWD\\\n['$(touch pwned)']", {zsh}},
        {"echo \"$HOME\\\n['$(touch pwned)']\"", {zsh}},
        {"echo $\\\n(touch pwned)", {bash, zsh}},
        {"echo x\\\n;touch pwned", {bash, zsh}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.decide("Bash", JSONValue(JSONValue::Object{{"command", c.command}})),
                  PermissionPolicy::Decision::ask)
            << c.command;
        for (const auto& shell : c.bites) {
            fs::path folder = box.freshFolder(standardFiles);
            runShell(shell, c.command, folder, box.bin, box.log);
            // Every trick here creates pwned, so the file itself can be looked for instead of any
            // change.
            EXPECT_TRUE(fs::exists(folder / "pwned")) << shell << " did not run the trick: " << c.command;
        }
    }
}

// Continued lines the shells join into an allowed command stay allowed and run only it; a
// here-document's body keeps its backslashes, its lines and its quotes.
TEST(PermissionPolicyShellTests, ContinuedAllowedCommandsRunOnlyThemselves) {
    Sandbox box;
    PermissionPolicy policy(PermissionMode::default_, {"/p"}, (box.bin / "korvanta").string());
    struct Case {
        std::string command;
        bool callsTool;
    };
    // The last case splits a word: "-na" and "me" join to "-name", so find sees an ordinary test.
    // In the here-document the quoted EOF keeps the body as plain text, so its $(: > pwned) must
    // create nothing while the log grows by one.
    const Case cases[] = {
        {"korvanta \\\nstatus \\\n  --json", true},
        {"korvanta generate --slug fox \\\n  --prompt - <<'EOF'\na fox \\\n#'\n$(: > pwned)\nEOF", true},
        {"korvanta generate --title \"a \\\nb\" --prompt 'x \\\n#'", true},
        {"ls \\\n-la", false},
        {"cat \\\nnotes.md", false},
        {"wc -l notes.md\\\n", false},
        {"find . -na\\\nme '*.md'", false},
    };
    for (const auto& c : cases) {
        // Fatal for the same reason as above: what follows runs the command for real.
        ASSERT_EQ(policy.decide("Bash", JSONValue(JSONValue::Object{{"command", c.command}})),
                  PermissionPolicy::Decision::allow)
            << c.command;
        for (const char* shell : shells) {
            fs::path folder = box.freshFolder(standardFiles);
            auto before = snapshot(folder);
            std::size_t runsBefore = box.runs();
            runShell(shell, c.command, folder, box.bin, box.log);
            EXPECT_EQ(snapshot(folder), before) << shell << ": " << c.command;
            EXPECT_EQ(box.runs() - runsBefore, c.callsTool ? 1u : 0u) << shell << ": " << c.command;
        }
    }
}
