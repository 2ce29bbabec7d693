// Commands that take the names of the files they open from a list file (file -f, wc
// --files0-from, shasum -c): the names are read the way each tool reads them (lists made by the
// real tools with awkward names), a list is judged name by name, and whatever cannot be read for
// sure here (standard input, a missing list, a pipe, a long one, one the agent may rewrite) asks.
// Run under real bash and zsh from a project inside a home of marked secrets, each list that
// asks makes its command reach a secret, and each one allowed reaches none.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "MarkedHome.hpp"
#include "TestSupport.hpp"
#include "agent/Permissions/NameList.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"

using namespace korvanta::agent;
using Decision = PermissionPolicy::Decision;
using Format = NameList::Format;
namespace fs = std::filesystem;
namespace test = korvanta::test;

namespace {

constexpr Decision allow = Decision::allow;
constexpr Decision ask = Decision::ask;

PermissionPolicy policyFor(const test::MarkedHome& home) {
    return PermissionPolicy(PermissionMode::default_, {home.p()}, "korvanta", SecretPaths::ofUser({{"HOME", home.h()}}));
}

Decision judge(const PermissionPolicy& policy, const std::string& command) {
    return policy.decide("Bash", JSONValue(JSONValue::Object{{"command", command}}));
}

bool installed(const std::string& program) {
    return ::access(("/usr/bin/" + program).c_str(), X_OK) == 0 || ::access(("/bin/" + program).c_str(), X_OK) == 0;
}

} // namespace

// Checksum lists written by the real shasum and sha1sum (both line forms, names escaped where
// they hold a backslash or a line feed, a name holding ") = "), read back: the names are the
// files, and the real shasum -c finds each of them.
TEST(NameListTests, ChecksumListsNameTheFilesTheRealToolsWrote) {
    test::TempDir temp;
    const fs::path folder = temp / "files";
    const std::set<std::string> files = {"a b", "back\\slash", "new\nline", "p) = 12", " lead", "tail "};
    for (const auto& name : files) {
        test::writeFile(folder / name, "content of " + name);
    }
    for (const char* maker : {"shasum", "shasum --tag", "shasum -a 256", "sha1sum", "sha256sum --tag", "md5sum"}) {
        const std::string command = std::string(maker) + " -- * > ../sums";
        const test::ToolRun made =
            test::ToolRun::run({"-c", command}, folder, test::ToolRun::environment(temp.path()), {}, "/bin/sh");
        ASSERT_EQ(made.status, 0) << maker << made.err;
        const std::string list = test::readFile(temp / "sums");
        const auto names = NameList::names(list, Format::checksums);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), files) << maker << "\n" << list;
        if (std::string(maker) == "md5sum") {
            continue;  // shasum checks SHA sums only; the names are the same
        }
        const test::ToolRun checked =
            test::ToolRun::run({"-c", "shasum -c ../sums"}, folder, test::ToolRun::environment(temp.path()), {}, "/bin/sh");
        EXPECT_EQ(checked.status, 0) << maker << checked.out << checked.err;
        EXPECT_EQ(static_cast<std::size_t>(std::count(checked.out.begin(), checked.out.end(), 'K')), files.size())
            << checked.out;
    }
}

TEST(NameListTests, NamesAsEachToolReadsThem) {
    struct Case {
        Format format;
        std::string text;
        std::vector<std::string> names;
    };
    const std::string sum(40, 'a');
    const Case cases[] = {
        {Format::lines, "a\nb c\n\n../x\r\n", {"a", "b c", "../x\r"}},
        {Format::lines, "last without feed", {"last without feed"}},
        {Format::lines, std::string("cut\0here\nnext", 13), {"cut", "next"}},
        {Format::nulEnded, std::string("a\0b\nc\0\0tail", 11), {"a", "b\nc", "tail"}},
        {Format::checksums, "# " + sum + "  commented\n", {}},
        {Format::checksums, sum + "  plain\n" + sum + " *binary\n" + sum + " ^bits\n" + sum + " Uuniversal\n",
         {"plain", "binary", "bits", "universal"}},
        {Format::checksums, "  \t" + sum + "\t blank-led\n" + sum + "\tno-mode\n", {"blank-led"}},
        {Format::checksums, sum + "  \n" + sum + "\n" + sum + "x  y\nnot a sum\n" + sum + " -x\n", {}},
        {Format::checksums, "\\" + sum + "  a\\\\n\\nb\n", {"a\\n\nb"}},
        {Format::checksums, "SHA256 (x) = " + sum + "\n\\SHA1 (y\\nz) = 1\nSHA1 (broken) = \nSHA (q) = 1\n",
         {"x", "y\nz"}},
        {Format::checksums, "SHA1 (a) = b (c) = 9\n", {"a) = b (c"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NameList::names(c.text, c.format), c.names) << static_cast<int>(c.format) << " " << c.text;
    }
}

// Per command and per spelling of its list option: a list naming a secret asks, and the real
// command, run under both shells, reaches the secret (shows its type, counts it, or finds its
// sum matching); the same spellings with a list of the project's files run, and reach none.
TEST(NameListTests, ListsNamingSecretsAskUnderEverySpelling) {
    test::MarkedHome home;
    const fs::path p = home.project();
    const PermissionPolicy policy = policyFor(home);
    test::writeFile(p / "secret-names", "notes.md\n../.ssh/id_rsa\n");
    test::writeFile(p / "secret-names0", std::string("notes.md\0../.aws/credentials\0", 29));
    test::writeFile(p / "plain-names", "notes.md\nsrc/main.c\n");
    test::writeFile(p / "plain-names0", std::string("notes.md\0src/main.c", 19));
    for (const auto& [list, files] : {std::pair{"secret-sums", "notes.md ../.netrc"}, {"secret-tags", "--tag ../.npmrc"},
                                      {"plain-sums", "notes.md src/main.c"}}) {
        const std::string command = std::string("shasum ") + files + " > " + list;
        ASSERT_EQ(home.run("/bin/sh", command).status, 0) << command;
    }
    struct Case {
        std::string command;
        std::string reached;  // what the real command prints once it read the secret
    };
    const Case secret[] = {
        {"file -f secret-names", "id_rsa: ASCII text"},
        {"file -fsecret-names", "id_rsa: ASCII text"},
        {"file -Lf secret-names", "id_rsa: ASCII text"},
        {"file --files-from secret-names", "id_rsa: ASCII text"},
        {"file --files-from=secret-names", "id_rsa: ASCII text"},
        {"file --files-f=secret-names", "id_rsa: ASCII text"},
        {"file -f 'secret-'*s", "id_rsa: ASCII text"},
        {"wc --files0-from=secret-names0", "credentials"},
        {"wc --files0-from secret-names0", "credentials"},
        {"wc -c --files0=secret-names0", "credentials"},
        {"shasum -c secret-sums", ".netrc: OK"},
        {"shasum --check secret-sums", ".netrc: OK"},
        {"shasum --ch secret-tags", ".npmrc: OK"},
        {"shasum -bc secret-sums", ".netrc: OK"},
        {"shasum -c plain-sums secret-tags", ".npmrc: OK"},
        {"shasum secret-sums -c", ".netrc: OK"},
    };
    for (const auto& c : secret) {
        EXPECT_EQ(judge(policy, c.command), ask) << c.command;
        for (const auto& shell : test::MarkedHome::shells()) {
            const test::ToolRun run = home.run(shell, c.command);
            EXPECT_NE(run.out.find(c.reached), std::string::npos) << shell << ": " << c.command << "\n" << run.out << run.err;
        }
    }
    const std::string plain[] = {
        "file -f plain-names",        "file --files-from=plain-names", "wc -l --files0-from=plain-names0",
        "shasum -c plain-sums",       "shasum --check plain-sums",     "file -f secret-sums",
    };
    for (const auto& command : plain) {
        EXPECT_EQ(judge(policy, command), allow) << command;
        for (const auto& shell : test::MarkedHome::shells()) {
            const test::ToolRun run = home.run(shell, command);
            EXPECT_FALSE(test::MarkedHome::showsSecret(run.out + run.err)) << shell << ": " << command;
            EXPECT_NE(run.out.find("notes.md"), std::string::npos) << shell << ": " << command << "\n" << run.out << run.err;
        }
    }
}

// The other programs that take names from a file are no read-only commands: they ask whatever
// the list holds. Each does reach the secret its list names.
TEST(NameListTests, OtherListReadersAsk) {
    test::MarkedHome home;
    const fs::path p = home.project();
    const PermissionPolicy policy = policyFor(home);
    test::writeFile(p / "names", "../.ssh/id_rsa\n");
    ASSERT_EQ(home.run("/bin/sh", "md5sum ../.netrc > md5s && sha256sum ../.netrc > sha256s").status, 0);
    struct Case {
        std::string program;
        std::string command;
        std::string reached;
    };
    const Case cases[] = {
        {"md5sum", "md5sum -c md5s", ".netrc: OK"},
        {"md5sum", "md5sum --check md5s", ".netrc: OK"},
        {"sha256sum", "sha256sum -c sha256s", ".netrc: OK"},
        {"tar", "tar -cf - -T names", "SECRET-"},
        {"tar", "tar -cf - -Tnames", "SECRET-"},
        {"tar", "tar -c --files-from=names -f -", "SECRET-"},
        {"tar", "tar -c --files-from names -f -", "SECRET-"},
        {"xargs", "xargs -a names cat", "SECRET-"},
        {"xargs", "xargs --arg-file=names cat", "SECRET-"},
        {"rsync", "rsync --files-from=names . out", ""},
        {"rsync", "rsync --files-from names . out", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judge(policy, c.command), ask) << c.command;
        if (!installed(c.program) || c.reached.empty()) {
            continue;
        }
        for (const auto& shell : test::MarkedHome::shells()) {
            const test::ToolRun run = home.run(shell, c.command);
            EXPECT_NE(run.out.find(c.reached), std::string::npos) << shell << ": " << c.command << "\n" << run.err;
        }
    }
}

// Lists whose names cannot be known here ask, whatever they hold.
TEST(NameListTests, ListsThatCannotBeReadForSureAsk) {
    test::MarkedHome home;
    const fs::path p = home.project();
    const PermissionPolicy policy = policyFor(home);
    test::writeFile(p / "plain-names", "notes.md\n");
    test::writeFile(p / ".korvanta/names", "notes.md\n");
    ASSERT_EQ(::mkfifo((p / "pipe").c_str(), 0600), 0);
    std::string many;
    for (int i = 0; i < 200; ++i) {
        many += "notes.md\n";
    }
    test::writeFile(p / "many-names", many);
    test::writeFile(p / "long-names", std::string(NameList::byteLimit, 'n') + "\nnotes.md\n");
    fs::create_symlink(p / ".korvanta/names", p / "names-link");
    fs::create_symlink(home.home() / ".ssh/id_rsa", p / "key");
    test::writeFile(p / "link-names", "key\n");
    for (const char* command : {
             "file -f -",                       // standard input
             "wc --files0-from=-",              //
             "shasum -c",                       // sums from standard input
             "shasum -c - notes.md",            //
             "file -f missing",                 // may appear before the command runs
             "file -f pipe",                    // would wait for a writer; never opened here
             "file -f /dev/stdin",              // the process file system
             "file -f /proc/self/cmdline",      //
             "file -f .korvanta/names",         // the agent may rewrite it without asking
             "file -f names-link",              //
             "file -f many-names",              // more names than one command may name
             "file -f long-names",              // longer than is read
             "file -f link-names",              // a planted link into a secret
             "file -f ../.ssh/id_rsa",          // the list itself is a secret
             "file -f=plain-names",             // getopt hands "=plain-names" over
         }) {
        EXPECT_EQ(judge(policy, command), ask) << command;
    }
    EXPECT_EQ(judge(policy, "file -f plain-names"), allow);
    // A list named relative to the folder Codex runs the command in, and its names too.
    test::writeFile(p / "src/up-names", "../../.ssh/id_rsa\n");
    const JSONValue inSrc(JSONValue::Object{{"command", "file -f up-names"}, {"cwd", p.string() + "/src"}});
    EXPECT_EQ(policy.decide("Bash", inSrc), ask);
    test::writeFile(p / "src/here-names", "main.c\n");
    const JSONValue plainInSrc(JSONValue::Object{{"command", "file -f here-names"}, {"cwd", p.string() + "/src"}});
    EXPECT_EQ(policy.decide("Bash", plainInSrc), allow);
}
