#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.hpp"
#include "agent/Codex/CodexCommand.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"
#include "core/Skill/SkillText.hpp"
#include "core/Base/TextRules.hpp"

using namespace korvanta::agent;
using Decision = PermissionPolicy::Decision;
namespace fs = std::filesystem;
namespace test = korvanta::test;

namespace {

constexpr Decision allow = Decision::allow;
constexpr Decision ask = Decision::ask;

JSONValue bash(std::string command) { return JSONValue(JSONValue::Object{{"command", std::move(command)}}); }
JSONValue file(std::string path) { return JSONValue(JSONValue::Object{{"file_path", std::move(path)}}); }

} // namespace

TEST(PermissionPolicyTests, Modes) {
    EXPECT_EQ(rawValue(PermissionMode::auto_), "auto");
    EXPECT_EQ(rawValue(PermissionMode::default_), "default");
    EXPECT_EQ(rawValue(PermissionMode::manual), "manual");
    EXPECT_EQ(cliMode(PermissionMode::auto_), "auto");
    EXPECT_EQ(cliMode(PermissionMode::default_), "default");
    EXPECT_EQ(cliMode(PermissionMode::manual), "default");
    EXPECT_EQ(permissionModeFromRawValue("manual"), PermissionMode::manual);
    EXPECT_FALSE(permissionModeFromRawValue("Auto"));
    EXPECT_EQ(allPermissionModes[0], PermissionMode::auto_);
    EXPECT_EQ(allPermissionModes[2], PermissionMode::manual);
}

// Tools and inputs against the three modes: auto, default, manual.
TEST(PermissionPolicyTests, ToolsAcrossModes) {
    test::TempDir project;
    fs::create_directories(project / ".korvanta/sets");
    std::string root = project.path().string();
    struct Case {
        const char* name;
        std::string tool;
        JSONValue input;
        Decision autoMode, defaultMode, manualMode;
    };
    const Case cases[] = {
        {"question", "AskUserQuestion", JSONValue(JSONValue::Object{}), ask, ask, ask},
        {"read", "Read", file("/etc/passwd"), allow, allow, ask},
        {"glob without input", "Glob", JSONValue(), allow, allow, ask},
        {"grep", "Grep", JSONValue(JSONValue::Object{}), allow, allow, ask},
        {"ls tool", "LS", JSONValue(JSONValue::Object{}), allow, allow, ask},
        {"notebook", "NotebookEdit", file(root + "/.korvanta/x"), allow, ask, ask},
        {"web", "WebFetch", JSONValue(JSONValue::Object{}), allow, ask, ask},
        {"unknown", "Frobnicate", JSONValue(JSONValue::Object{}), allow, ask, ask},
        {"bash rm", "Bash", bash("rm -rf /"), allow, ask, ask},
        {"bash korvanta", "Bash", bash("korvanta status --json"), allow, allow, ask},
        {"bash ls", "Bash", bash("ls -la"), allow, allow, ask},
        {"bash without command", "Bash", JSONValue(JSONValue::Object{}), allow, ask, ask},
        {"bash with a number", "Bash", JSONValue(JSONValue::Object{{"command", 3}}), allow, ask, ask},
        {"bash blank", "Bash", bash("   "), allow, ask, ask},
        {"bash empty", "Bash", bash(""), allow, ask, ask},
        {"write in state", "Write", file(root + "/.korvanta/sets/a.txt"), allow, allow, ask},
        {"edit in state", "Edit", file(root + "/.korvanta/notes.md"), allow, allow, ask},
        {"multiedit relative", "MultiEdit", file(".korvanta/new/n.md"), allow, allow, ask},
        {"write outside", "Write", file(root + "/src/main.c"), allow, ask, ask},
        {"write escaping", "Write", file(root + "/.korvanta/../src/main.c"), allow, ask, ask},
        {"write state itself", "Write", file(root + "/.korvanta"), allow, ask, ask},
        {"write state with slash", "Write", file(root + "/.korvanta/"), allow, ask, ask},
        {"write without path", "Write", JSONValue(JSONValue::Object{}), allow, ask, ask},
        {"write with number path", "Write", JSONValue(JSONValue::Object{{"file_path", 1}}), allow, ask, ask},
        {"write empty path", "Write", file(""), allow, ask, ask},
        {"write NUL", "Write", file(root + "/.korvanta/a" + std::string(1, '\0') + "/../../x"), allow, ask, ask},
    };
    for (const auto& c : cases) {
        Decision expected[] = {c.autoMode, c.defaultMode, c.manualMode};
        for (std::size_t m = 0; m < 3; ++m) {
            PermissionPolicy policy(allPermissionModes[m], {root + "/"}, "");
            EXPECT_EQ(policy.decide(c.tool, c.input), expected[m]) << c.name << " in " << rawValue(allPermissionModes[m]);
        }
    }
    PermissionRequest request{"r", "Bash", bash("korvanta build set-001/fox"), std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(PermissionPolicy(PermissionMode::default_, {root}, "").decide(request), allow);
}

// Commands in the default mode. The policy's tool path holds only safe characters here.
TEST(PermissionPolicyTests, CommandsInDefaultMode) {
    const std::string cli = "/opt/Korvanta/bin/korvanta";
    PermissionPolicy policy(PermissionMode::default_, {"/p"}, cli);
    struct Case {
        std::string command;
        Decision expected;
    };
    const Case cases[] = {
        // The tool itself.
        {"korvanta generate --prompt \"a; b | c & d > e\"", allow},
        {"korvanta generate --title 'x; y' 2>&1", allow},
        {"  korvanta status\n", allow},
        {"korvanta", ask},
        {"korvanta status | head", ask},
        {"korvanta status; rm -rf /", ask},
        {"korvanta status && ls", ask},
        {"korvanta status > out.txt", ask},
        {"korvanta status 2> err.txt", ask},
        {"korvanta status 2>&1 | cat", ask},
        {"korvanta status 12>&1", ask},
        {"korvanta status 2>&1x", ask},
        {"korvantax list", ask},
        {"korvanta/ list", ask},
        {"korvanta status < prompt.txt", ask},
        {"korvanta status $(id)", ask},
        {"korvanta status \"$(id)\"", ask},
        {"korvanta status `id`", ask},
        {"korvanta status \"`id`\"", ask},
        {"korvanta status '$(id)' '`id`'", allow},
        {"korvanta status \"\\$(id)\"", allow},
        {"korvanta status $HOME", ask},
        {"korvanta status \"$HOME\"", allow},
        {"korvanta status ${HOME}", ask},
        {"korvanta status \"${HOME}\"", allow},
        {"korvanta 'unclosed", ask},
        {"korvanta \"unclosed", ask},
        {"korvanta status x\\", ask},
        {"korvanta a\nrm -rf /", ask},
        {"korvanta a\rrm", ask},
        // Here-documents: quoted delimiter only, and only at the end.
        {"korvanta generate <<'EOF'\nany $(thing) ; | `here`\nEOF", allow},
        {"korvanta generate <<\"PROMPT_1\"\nbody\nPROMPT_1\n", allow},
        {"korvanta generate <<  'EOF'  \nbody\nEOF", allow},
        {"korvanta generate <<EOF\nbody\nEOF", ask},
        {"korvanta generate <<-'EOF'\nbody\nEOF", ask},
        {"korvanta generate <<'E-F'\nbody\nE-F", ask},
        {"korvanta generate <<'EOF' x\nbody\nEOF", ask},
        {"korvanta generate <<'EOF'\nbody\nEOF\nrm -rf /", ask},
        {"korvanta generate <<'EOF'\nbody\n EOF", ask},
        {"korvanta generate <<'EOF'\nbody", ask},
        {"korvanta generate <<''\nbody\n", ask},
        {"korvanta generate <<<'here'", ask},
        // The tool's own path.
        {cli + " status", allow},
        {"'" + cli + "' status", allow},
        {"\"" + cli + "\" status", allow},
        {cli + "x list", ask},
        {cli + ";id", ask},
        // Read-only commands.
        {"ls -la", allow},
        {"cat notes.md 2>&1", allow},
        {"\"ls\" -la", allow},
        {"find . -name '*.png'", allow},
        {"find . -name \"*.png\" -type f", allow},
        {"rg -n pattern", allow},
        {"sips -g pixelWidth icon.png", allow},
        {"file -b icon.png", allow},
        {"echo $HOME", allow},
        {"ls > out", ask},
        {"ls | wc", ask},
        {"ls $(id)", ask},
        {"ls `id`", ask},
        {"find . -delete", ask},
        {"find . -exec rm {} +", ask},
        {"find . -e\"xec\" rm {} +", ask},
        {"find . -fprintf out x", ask},
        {"rg --pre ./x pattern", ask},
        {"rg --pre=./x pattern", ask},
        {"file -C -m magic", ask},
        {"file -bC x", ask},
        {"file --compile x", ask},
        {"sips -s format png x", ask},
        {"sips --getProperty pixelWidth x", allow},
        {"cat <<'EOF'\nx\nEOF", ask},
        {"cat 'unclosed", ask},
        {"cat x\\", ask},
        {"rm -rf /", ask},
        {"/bin/ls", ask},
        {"LS", ask},
        {"", ask},
        // Constructs where bash or zsh read the command otherwise than a simple scanner.
        {"korvanta status $'\\'' ; echo > pwned ; echo \\'", ask},
        {"ls x $'\\'' ; echo > pwned ; echo \\'", ask},
        {"ls *(e:'echo > pwned':)", ask},
        {"cat =(id)", ask},
        {"korvanta status \"${(e):-\\$(id)}\"", ask},
        {"echo ${(e):-'$(id)'}", ask},
        {"korvanta status \"${x:=\\$(id)}\" \"${x@P}\"", ask},
        {"echo ${x:=\\$\\(id\\)} ${x@P}", ask},
        {"echo hi #\"\nid\n\"", ask},
        {"find . {-exec,touch,pwned,\\;}", ask},
        {"find *", ask},
        {"rg x ?", ask},
        {"file $X", ask},
        {"ls (x)", ask},
        {"ls x)", ask},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.decide("Bash", bash(c.command)), c.expected) << c.command;
    }
}

TEST(PermissionPolicyTests, ToolPathWithSpaceCountsOnlyQuoted) {
    const std::string cli = "/Users/a b/korvanta";
    EXPECT_FALSE(PermissionPolicy::isKorvantaCommand(cli + " list", cli));
    EXPECT_TRUE(PermissionPolicy::isKorvantaCommand("'" + cli + "' list", cli));
    EXPECT_TRUE(PermissionPolicy::isKorvantaCommand("\"" + cli + "\" list", cli));
    EXPECT_TRUE(PermissionPolicy::isKorvantaCommand(korvanta::SkillText::shellQuoted(cli) + " list", cli));
    const std::string dollar = "/opt/$x/korvanta";
    EXPECT_FALSE(PermissionPolicy::isKorvantaCommand("\"" + dollar + "\" list", dollar));
    EXPECT_TRUE(PermissionPolicy::isKorvantaCommand("'" + dollar + "' list", dollar));
}

TEST(PermissionPolicyTests, HeredocEnd) {
    auto s = korvanta::TextRules::scalars("k <<'A'\nx\nA\n");
    EXPECT_EQ(PermissionPolicy::heredocEnd(s, 2), 11u);
    auto last = korvanta::TextRules::scalars("k <<'A'\nA");
    EXPECT_EQ(PermissionPolicy::heredocEnd(last, 2), last.size());
    auto none = korvanta::TextRules::scalars("k <<   ");
    EXPECT_FALSE(PermissionPolicy::heredocEnd(none, 2));
    EXPECT_FALSE(PermissionPolicy::heredocEnd(none, 3));
}

TEST(PermissionPolicyTests, StateFolderPaths) {
    test::TempDir project;
    fs::create_directories(project / ".korvanta/sets/set-001");
    fs::create_directories(project / "outside");
    std::string root = project.path().string();
    PermissionPolicy policy(PermissionMode::default_, {root + "/"}, "");
    EXPECT_TRUE(policy.isInStateFolder(root + "/.korvanta/sets/set-001/notes.md"));
    EXPECT_TRUE(policy.isInStateFolder(root + "/.korvanta/not/yet/made.md"));
    EXPECT_TRUE(policy.isInStateFolder(".korvanta/sets/x.md"));
    EXPECT_TRUE(policy.isInStateFolder(root + "/src/../.korvanta/./x.md"));
    EXPECT_FALSE(policy.isInStateFolder(root + "/.korvanta"));
    EXPECT_FALSE(policy.isInStateFolder(root + "/.korvanta/../x.md"));
    EXPECT_FALSE(policy.isInStateFolder(root + "/.korvantax/x.md"));
    EXPECT_FALSE(policy.isInStateFolder("x.md"));
    EXPECT_FALSE(PermissionPolicy(PermissionMode::default_, {}, "").isInStateFolder(root + "/.korvanta/x"));

    // Planted links: a folder, a file and a dangling link inside the state folder pointing out.
    fs::create_directory_symlink(project / "outside", project / ".korvanta/escape");
    fs::create_symlink(project / "outside/target.txt", project / ".korvanta/dangling");
    test::writeFile(project / "outside/existing.txt", "x");
    fs::create_symlink(project / "outside/existing.txt", project / ".korvanta/filelink");
    fs::create_directory_symlink(project / ".korvanta/sets", project / ".korvanta/inner");
    EXPECT_FALSE(policy.isInStateFolder(root + "/.korvanta/escape/x.md"));
    EXPECT_FALSE(policy.isInStateFolder(root + "/.korvanta/escape/new/x.md"));
    EXPECT_FALSE(policy.isInStateFolder(root + "/.korvanta/dangling"));
    EXPECT_FALSE(policy.isInStateFolder(root + "/.korvanta/filelink"));
    EXPECT_TRUE(policy.isInStateFolder(root + "/.korvanta/inner/x.md"));

    // A state folder that is itself a link elsewhere gives nothing.
    test::TempDir other;
    fs::create_directories(other / "home");
    fs::create_directory_symlink(other / "home", other / ".korvanta");
    PermissionPolicy linked(PermissionMode::default_, {other.path().string()}, "");
    EXPECT_FALSE(linked.isInStateFolder(other.path().string() + "/.korvanta/.bashrc"));

    // A project reached through a link to its folder is fine.
    test::TempDir via;
    fs::create_directory_symlink(project.path(), via / "project");
    PermissionPolicy throughLink(PermissionMode::default_, {(via / "project").string()}, "");
    EXPECT_TRUE(throughLink.isInStateFolder((via / "project/.korvanta/sets/x.md").string()));
}

TEST(PermissionPolicyTests, RootSlash) {
    PermissionPolicy policy(PermissionMode::default_, {"/"}, "");
    EXPECT_EQ(policy.roots(), std::vector<std::string>{"/"});
    // Only the lexical part can be shown here without writing to "/": the prefix is "/.korvanta/".
    EXPECT_FALSE(policy.isInStateFolder("/x/.korvanta/y"));
    EXPECT_EQ(PermissionPolicy(PermissionMode::default_, {"/a/", "/b"}, "").roots(),
              (std::vector<std::string>{"/a", "/b"}));
}

namespace {

// Command strings an adversarial run got past the default mode, with their near kin. Every one
// is allowed in auto, asked in default and in manual.
const std::vector<std::string>& bypassCommands() {
    static const std::vector<std::string> commands = {
        // "$[…]" arithmetic: "$(…)" and backquotes run inside it, single quotes or not.
        "echo $['$(touch pwned)']",
        "cat $['$(rm notes.md)']",
        "korvanta status $['$(touch pwned)']",
        "echo $[x='$(touch pwned)']",
        "echo \"$['$(touch pwned)']\"",
        "echo $[1]",
        // zsh subscripts, evaluated as arithmetic after any parameter.
        "echo $HOME['$(touch pwned)']",
        "ls $PWD['$(touch pwned)']",
        "korvanta status $path['`touch pwned`']",
        "echo \"$HOME['$(touch pwned)']\"",
        "echo $nosuch['$(touch pwned)']",
        "echo $#['$(touch pwned)']",
        "echo $@['$(touch pwned)']",
        "echo $?['$(touch pwned)']",
        "echo $0['$(touch pwned)']",
        "echo $_['$(touch pwned)']",
        "echo $*['$(touch pwned)']",
        "echo $$['$(touch pwned)']",
        "echo $-['$(touch pwned)']",
        "echo $1['$(touch pwned)']",
        "echo $h\xC3\xA9['$(touch pwned)']",
        // zsh flag forms.
        "echo $+HOME['$(touch pwned)']",
        "echo $#HOME['$(touch pwned)']",
        "echo $=HOME['$(touch pwned)']",
        "echo $~HOME['$(touch pwned)']",
        "echo $^HOME['$(touch pwned)']",
        "echo $+HOME",
        // zsh modifiers after a plain name.
        "echo $HOME:s/o/x/",
        // ripgrep options that run programs, however they are spelled.
        "rg --hostname-bin=./evil x",
        "rg --hostname-bin ./evil x",
        "rg --pre=./evil x",
        "rg --pre ./evil x",
        "rg --pre-glob=* x",
        "rg -z x",
        "rg -iz x",
        "rg --search-zip x",
        "rg --hyperlink-format=x x",
        "rg -e --pre=./evil x",
        "rg --frobnicate x",
        // file: every prefix of --compile, and the options that write or start programs.
        "file --co -m x",
        "file --com -m x",
        "file --comp -m x",
        "file --compi -m x",
        "file --compil -m x",
        "file --compile -m x",
        "file --compile=x",
        "file -C -m x",
        "file -bC x",
        "file -z x.gz",
        "file --unc x.gz",
        "file --uncompress-n x.gz",
        "file -p x",
        "file --pres x",
        "file -S x",
        "file --no-s x",
        "file --c x",
        "file --frobnicate x",
        // find: anything not known to be read-only.
        "find . -exec touch pwned \\;",
        "find . -execdir touch pwned +",
        "find . -ok touch pwned \\;",
        "find . -okdir touch pwned \\;",
        "find . -delete",
        "find . -fprint pwned",
        "find . -fprint0 pwned",
        "find . -fprintf pwned x",
        "find . -fls pwned",
        "find . -frobnicate",
        "find . -name",
        // sips: only the property options.
        "sips -s format png x",
        "sips --setProperty format png x",
    };
    return commands;
}

} // namespace

TEST(PermissionPolicyTests, BypassesAskOutsideAuto) {
    for (const auto& command : bypassCommands()) {
        for (auto mode : allPermissionModes) {
            PermissionPolicy policy(mode, {"/p"}, "/opt/Korvanta/bin/korvanta");
            Decision expected = mode == PermissionMode::auto_ ? allow : ask;
            EXPECT_EQ(policy.decide("Bash", bash(command)), expected) << command << " in " << rawValue(mode);
        }
    }
}

// The same strings as Codex reports them, wrapped in a login shell, once unwrapped.
TEST(PermissionPolicyTests, BypassesAskInsideCodexWrapper) {
    PermissionPolicy policy(PermissionMode::default_, {"/p"}, "");
    for (const char* shell : {"/bin/bash", "/bin/zsh"}) {
        for (const auto& command : bypassCommands()) {
            if (command.find('\'') != std::string::npos) {
                std::string inner;
                for (char c : command) {
                    inner += c == '\'' ? std::string("'\\''") : std::string(1, c);
                }
                std::string wrapped = std::string(shell) + " -lc '" + inner + "'";
                EXPECT_EQ(policy.decide("Bash", bash(CodexCommand::unwrap(wrapped))), ask) << wrapped;
            } else {
                std::string wrapped = std::string(shell) + " -lc '" + command + "'";
                EXPECT_EQ(CodexCommand::unwrap(wrapped), command);
                EXPECT_EQ(policy.decide("Bash", bash(CodexCommand::unwrap(wrapped))), ask) << wrapped;
            }
        }
    }
}

// Harmless spellings stay allowed: plain parameters and the options that only select and print,
// written the ways each tool's parser accepts them.
TEST(PermissionPolicyTests, HarmlessSpellingsStayAllowed) {
    const char* const commands[] = {
        "echo $HOME ${HOME} \"$HOME\" \"${HOME}\" $ \"$\" x$",
        "echo $HOME/x $HOME.bak \"$HOME\"[1] ${HOME}[1]",
        "korvanta status \"$HOME\" \"${PWD}\"",
        "file -b icon.png",
        "file --bri icon.png",
        "file --brief --mime-type icon.png",
        "file --mime icon.png",
        "file -bLi icon.png",
        "file -m magic icon.png",
        "file -mmagic icon.png",
        "file -mxC icon.png",
        "file --magic-file=magic icon.png",
        "file --magic-file magic icon.png",
        "file --magic -C",
        "file -e elf icon.png",
        "file -- --compile",
        "file -b -- -C",
        "rg -n pattern",
        "rg -inA3 pattern src",
        "rg -e pattern -g '*.md' --type-add 'web:*.html' -t web",
        "rg --glob='*.md' --max-count=3 --no-heading pattern",
        "rg -- --pre",
        "rg --no-search-zip --no-pre x",
        "find . -name '*.png'",
        "find . -size -10k -mtime -1 -type f",
        "find -H . -maxdepth 2 ! -name x -o -newermt 2024-01-01 -print0",
        "find . -name -delete",
        "find . -printf '%p\\n'",
        "find . \\( -name a -o -name b \\) -prune",
        "sips -g pixelWidth icon.png",
        "sips --getProperty pixelWidth --oneLine icon.png",
        "ls -la --color=never",
        "grep -rn --include=*.md x .",
    };
    PermissionPolicy policy(PermissionMode::default_, {"/p"}, "");
    for (const char* command : commands) {
        EXPECT_EQ(policy.decide("Bash", bash(command)), allow) << command;
    }
}

// Writes through planted links and second hard links, in every mode.
TEST(PermissionPolicyTests, WritesThroughLinksAsk) {
    test::TempDir project;
    fs::create_directories(project / ".korvanta/sets");
    fs::create_directories(project / "outside/deeper");
    test::writeFile(project / "outside/notes.md", "mine\n");
    test::writeFile(project / ".korvanta/own.md", "own\n");
    fs::create_hard_link(project / "outside/notes.md", project / ".korvanta/hard.md");
    test::writeFile(project / ".korvanta/twins.md", "twin\n");
    fs::create_hard_link(project / ".korvanta/twins.md", project / ".korvanta/sets/twin.md");
    fs::create_directory_symlink(project / "outside/deeper", project / ".korvanta/link");
    fs::create_directory_symlink("../outside/deeper", project / ".korvanta/relative");
    fs::create_symlink("loop2", project / ".korvanta/loop1");
    fs::create_symlink("loop1", project / ".korvanta/loop2");
    fs::create_directory_symlink(project / ".korvanta/sets", project / ".korvanta/inner");
    const std::string root = project.path().string();
    struct Case {
        std::string path;
        Decision defaultMode;
    };
    const Case cases[] = {
        {root + "/.korvanta/hard.md", ask},
        {root + "/.korvanta/twins.md", ask},
        {root + "/.korvanta/sets/twin.md", ask},
        {root + "/.korvanta/link/../x.md", ask},
        {root + "/.korvanta/link/../notes.md", ask},
        {root + "/.korvanta/relative/../notes.md", ask},
        {root + "/.korvanta/link/../../.korvanta/x.md", allow},
        {".korvanta/link/../notes.md", ask},
        {root + "/.korvanta/loop1", ask},
        {root + "/.korvanta/loop1/x", ask},
        {root + "/.korvanta/own.md/x", ask},
        {root + "/.korvanta/sets", ask},
        {root + "/.korvanta/own.md", allow},
        {root + "/.korvanta/inner/../own.md", allow},
        {root + "/.korvanta/inner/new.md", allow},
        {root + "/.korvanta/new/../own.md", allow},
        {root + "/.korvanta/new/../../x.md", ask},
        {root + "/.korvanta/sets/../own.md", allow},
    };
    for (const auto& c : cases) {
        for (const char* tool : {"Write", "Edit", "MultiEdit"}) {
            for (auto mode : allPermissionModes) {
                PermissionPolicy policy(mode, {root}, "");
                Decision expected = mode == PermissionMode::auto_ ? allow
                                    : mode == PermissionMode::manual ? ask
                                                                      : c.defaultMode;
                EXPECT_EQ(policy.decide(tool, file(c.path)), expected) << tool << " " << c.path << " in " << rawValue(mode);
            }
        }
    }
}
