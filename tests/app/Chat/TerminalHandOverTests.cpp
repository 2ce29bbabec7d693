// "Open in Terminal": the script in the private scratch folder, a recording terminal stand-in
// that runs it, and recording stand-in agents found through a scripted login shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "TestSupport.hpp"
#include "app/Chat/AgentContext.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Chat/TerminalHandOver.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/CodexQueryStandIn.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/FakeHub.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty list, which then fails the comparison in the test
// and not here.
std::vector<std::string> lines(const fs::path& file) {
    std::vector<std::string> result;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// A program that writes its working folder and its arguments, one a line, to `record` (whole,
// through a rename) and then ends.
std::string recorder(const fs::path& record) {
    // The loop without a list runs over the program's arguments. The path goes between single
    // quotes as it is, so it must hold no single quote itself. The rename makes the record appear
    // complete, so a test that waits for the file never reads half of it.
    return "{ pwd; for word; do printf '%s\\n' \"$word\"; done; } > '" + record.string() + ".part'\nmv '" +
           record.string() + ".part' '" + record.string() + "'\n";
}

class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(project / ".korvanta/sets");
        fs::create_directories(runtime);
        // The XDG rules want the runtime folder to be open to its owner alone.
        fs::permissions(runtime, fs::perms::owner_all);
        hub = std::make_unique<test::FakeHub>(project);
        hub->locatorOverride = agents.locator.get();
        setID = hub->store().createSet("Weather").id;
        // The terminal records its process id and arguments, then runs the script it was given.
        agents.executable("terminal", "#!/bin/sh\nprintf '%s\\n' \"$$\" \"$@\" > '" + (agents.dir / "terminal.part").string() +
                                          "'\nmv '" + (agents.dir / "terminal.part").string() + "' '" +
                                          (agents.dir / "terminal").string() + "-run'\n[ \"$1\" = -e ] || exit 7\nexec \"$2\"\n");
        agents.executable("bin/claude", "#!/bin/sh\n" + recorder(agents.dir / "claude-run"));
        // Questions about the version and the start of an app server are dealt with before the
        // recorder, so "codex-run" appears only for a run with other arguments.
        agents.executable("bin/codex", "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'codex-cli 0.200.0'; exit 0; fi\n"
                                       "if [ \"$1\" = app-server ]; then exit 1; fi\n" +
                                           recorder(agents.dir / "codex-run"));
    }

    // Stores the session id before the session is made, so that it finds it as after a restart.
    // Without an id the store stays as it is; a test that needs an empty one must clear it first.
    std::unique_ptr<AgentSession> chat(agent::Harness harness, const std::optional<std::string>& stored) {
        hub->harness = harness;
        agent::ConversationScope scope = agent::ConversationScope::set(setID);
        if (stored) {
            scope.persistSession(*stored, harness, hub->store());
        }
        return std::make_unique<AgentSession>(hub.get(), scope, false);
    }
    fs::path scratch() const { return runtime / "korvanta"; }
    // Depends only on the project and the set, so each opening of the same chat gets the same file
    // names.
    std::string key() const { return AgentContext::key(project, agent::ConversationScope::set(setID)); }
    // Waits for the recording of a run and takes it away.
    std::vector<std::string> taken(const std::string& name) {
        fs::path file = agents.dir / name;
        // An EXPECT, since the ASSERT macros return without a value and cannot stand in a function
        // that gives one back. After a timeout the result is an empty list.
        EXPECT_TRUE(test::waitUntil([&] { return fs::exists(file); }, 60000)) << name;
        auto result = lines(file);
        // Without this the next call for the same name would be content with the old record.
        fs::remove(file);
        return result;
    }
    std::vector<std::string> notices(const AgentSession& session) const {
        std::vector<std::string> texts;
        for (const auto& row : session.rows()) {
            if (const auto* notice = row.kind.as<AgentRow::Kind::Notice>()) {
                texts.push_back(notice->text + (notice->detail ? " | " + *notice->detail : ""));
            }
        }
        return texts;
    }

    test::AppFixture app;
    test::CodexQueryStandIn agents;
    // A project folder whose name holds a single quote.
    fs::path project = agents.dir / "Bob's App";
    fs::path runtime = agents.dir / "runtime";
    // The variables are set while the fixture is constructed, before SetUp() makes the hub and
    // before any session looks for its folder or terminal. They use the paths declared above them,
    // so the order of these members counts.
    test::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.c_str()};
    std::string terminalPath = (agents.dir / "terminal").string();
    test::ScopedEnv terminalEnv{"TERMINAL", terminalPath.c_str()};
    std::unique_ptr<test::FakeHub> hub;
    std::string setID;
};

} // namespace

TEST_F(HandOverTest, AClaudeChatWithoutASessionStartsANewOneInTheProjectFolder) {
    // Never shown before: the hand-over waits for the chat's activation.
    auto session = chat(agent::Harness::claude, std::nullopt);
    session->openInTerminal();

    auto terminal = taken("terminal-run");
    auto claude = taken("claude-run");
    ASSERT_TRUE(session->sessionID().has_value());
    const std::string id = *session->sessionID();
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"))) << id;
    // The write to the store may land after the agent has started, so it is waited for and not
    // read once.
    EXPECT_TRUE(test::waitUntil([&] {
        return agent::ConversationScope::set(setID).storedSession(agent::Harness::claude, hub->store()) == id;
    })) << "the new session is recorded in set.json";

    const fs::path script = scratch() / ("terminal-" + key() + ".command");
    const fs::path context = scratch() / ("context-" + key() + ".md");
    // Three lines: the process id, "-e" and the script. The id differs from run to run, so the
    // comparison below starts at the second.
    ASSERT_EQ(terminal.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(terminal.begin() + 1, terminal.end()), (std::vector<std::string>{"-e", script.string()}));
    // The recorder writes its working folder first. That it is the project folder shows that the
    // script's cd worked in spite of the quote in the name.
    EXPECT_EQ(claude, (std::vector<std::string>{project.string(), "--session-id", id, "--append-system-prompt-file",
                                                context.string(), "--system-prompt-snapshot", "off"}));
    // A single quote cannot be escaped inside single quotes: the word is closed, an escaped quote
    // follows, and the word is opened again. The other paths hold plain characters only and stand
    // unquoted.
    const std::string quotedProject = "'" + agents.dir.path().string() + "/Bob'\\''s App'";
    EXPECT_EQ(test::readFile(script), "#!/bin/sh\n"
                                      "export BASH_DEFAULT_TIMEOUT_MS=900000 BASH_MAX_TIMEOUT_MS=1200000\n"
                                      "cd " + quotedProject + " && exec " + (agents.bin / "claude").string() +
                                          " --session-id " + id + " --append-system-prompt-file " + context.string() +
                                          " --system-prompt-snapshot off\n");
    struct stat info {};
    ASSERT_EQ(::stat(script.c_str(), &info), 0);
    // The mask takes in the set-id and sticky bits too, so none of them may be set either.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << "the script is its owner's alone";
    EXPECT_NE(test::readFile(context).find("Design with care."), std::string::npos) << "the chat's system prompt";
    EXPECT_TRUE(notices(*session).empty());

    // The terminal is reaped once it has ended: no zombie stays behind.
    const fs::path process = "/proc/" + terminal[0];
    // The entry in /proc stays until the parent has collected the ended process. The recorded id
    // holds for the whole chain, because the terminal and the script both hand over with exec and
    // keep their process.
    EXPECT_TRUE(test::waitUntil([&] { return !fs::exists(process); }, 60000));
}

TEST_F(HandOverTest, AnExistingTranscriptIsResumedAndASecondOpeningReplacesBothFiles) {
    const std::string id = "0b7e5d2c-3a41-4c3e-9f7a-1d2e3f405162";
    auto session = chat(agent::Harness::claude, id);
    session->activate();
    ASSERT_TRUE(test::waitUntil([&] { return session->status() == AgentSession::Status::ready && session->settled(); }, 60000));
    auto transcript = session->transcriptFile();
    ASSERT_TRUE(transcript.has_value());
    fs::create_directories(transcript->parent_path());
    // The file only has to exist: it makes the hand-over pass --resume where a chat without a
    // transcript gets --session-id.
    test::writeFile(*transcript, "{}\n");

    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        session->openInTerminal();
        // The record itself is not needed, but it must be removed so that the second round waits
        // for its own.
        taken("terminal-run");
        auto claude = taken("claude-run");
        ASSERT_GE(claude.size(), 3u);
        EXPECT_EQ(claude[1], "--resume");
        EXPECT_EQ(claude[2], id);
    }
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch())) {
        names.insert(entry.path().filename().string());
    }
    // Compares all names in the folder, so a file left from writing, or a second pair from the
    // second opening, would fail.
    EXPECT_EQ(names, (std::set<std::string>{"context-" + key() + ".md", "terminal-" + key() + ".command"}));
    EXPECT_EQ(session->sessionID(), id);
    EXPECT_TRUE(notices(*session).empty());
}

TEST_F(HandOverTest, ACodexChatResumesItsThreadWhenItHasOne) {
    struct Case {
        const char* name;
        std::optional<std::string> thread;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases{
        {"stored thread", "thr-9", {"resume", "thr-9"}},
        {"no thread", std::nullopt, {}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Both cases share one store, and the first left "thr-9" in it. Unless it is cleared, the
        // second chat would resume that thread.
        if (!entry.thread) {
            agent::ConversationScope::set(setID).persistSession(std::nullopt, agent::Harness::codex, hub->store());
        }
        auto session = chat(agent::Harness::codex, entry.thread);
        session->openInTerminal();
        taken("terminal-run");
        auto codex = taken("codex-run");
        std::vector<std::string> expected{project.string()};
        expected.insert(expected.end(), entry.arguments.begin(), entry.arguments.end());
        EXPECT_EQ(codex, expected);
        // Without a thread the chat still has no id after the hand-over, unlike a Claude chat,
        // which picks its new id beforehand and passes it on.
        EXPECT_EQ(session->sessionID(), entry.thread);
        EXPECT_FALSE(fs::exists(scratch() / ("context-" + key() + ".md"))) << "Codex takes no prompt file";
    }
}

// What is refused says so in the chat and starts nothing.
TEST_F(HandOverTest, RefusalsAreNoticesAndStartNoTerminal) {
    const std::string failure = "Could not open Terminal";
    // The last argument makes this a mock session, which refuses at once with a text of its own
    // instead of the failure used below.
    auto mock = std::make_unique<AgentSession>(hub.get(), agent::ConversationScope::set(setID), true);
    mock->openInTerminal();
    EXPECT_EQ(notices(*mock), (std::vector<std::string>{"Open in Terminal is off with --agent mock"}));

    auto session = chat(agent::Harness::claude, std::nullopt);
    session->activate();
    ASSERT_TRUE(test::waitUntil([&] { return session->status() == AgentSession::Status::ready && session->settled(); }, 60000));

    // A session id that is no plain token never reaches the script.
    session->adopt("x; touch pwned");
    session->openInTerminal();
    // The notices add up over the test, so the awaited count goes from 1 to 3 and the newest is
    // the last one.
    ASSERT_TRUE(test::waitUntil([&] { return notices(*session).size() == 1; }));
    // rfind() from position 0 can only match at the start, so this asks whether the notice begins
    // with the failure.
    EXPECT_EQ(notices(*session)[0].rfind(failure + " | ", 0), 0u) << notices(*session)[0];

    // A turn at work keeps its process and its session.
    session->adopt("0b7e5d2c-3a41-4c3e-9f7a-1d2e3f405162");
    session->setBusy(true);
    session->openInTerminal();
    ASSERT_TRUE(test::waitUntil([&] { return notices(*session).size() == 2; }));
    EXPECT_EQ(notices(*session)[1].rfind(failure + " | ", 0), 0u) << notices(*session)[1];
    // Cleared again, or the next opening would be refused for the turn and never get to look for
    // the terminal.
    session->setBusy(false);

    // No terminal program: the files are written, the failure is told.
    {
        test::ScopedEnv missing{"TERMINAL", (agents.dir / "no-such-terminal").c_str()};
        session->openInTerminal();
        ASSERT_TRUE(test::waitUntil([&] { return notices(*session).size() == 3; }));
        EXPECT_EQ(notices(*session)[2], failure + " | The terminal program " + (agents.dir / "no-such-terminal").string() +
                                            " was not found.");
    }
    // Something that must not happen cannot be waited for, so a terminal started by mistake gets a
    // little time to leave its record.
    test::pump(200);
    EXPECT_FALSE(fs::exists(agents.dir / "terminal-run"));
    EXPECT_FALSE(fs::exists(agents.dir / "claude-run"));
    // The script changes into the project folder first, so a command run out of the session id
    // would have left its file there.
    EXPECT_FALSE(fs::exists(project / "pwned"));
}

TEST(TerminalProgramTest, TerminalNamesTheProgramElseTheDebianAlternative) {
    test::TempDir dir;
    fs::create_directories(dir / "bin");
    // Both programs are on the PATH, so each case shows which one is chosen and not merely which
    // one exists.
    for (const char* name : {"x-terminal-emulator", "kitty"}) {
        test::writeFile(dir / "bin" / name, "#!/bin/sh\n");
        fs::permissions(dir / "bin" / name, fs::perms::owner_all);
    }
    test::writeFile(dir / "plain-file", "");
    const std::string path = (dir / "bin").string();
    struct Case {
        const char* name;
        Environment environment;
        std::optional<fs::path> program;
    };
    // An empty TERMINAL counts as unset and gives x-terminal-emulator. A value that names a
    // missing or non-executable program gives nothing, even with x-terminal-emulator at hand. A
    // value with a slash is taken as a path, so kitty is found although PATH is empty.
    const std::vector<Case> cases{
        {"unset", {{"PATH", path}}, dir / "bin/x-terminal-emulator"},
        {"empty", {{"PATH", path}, {"TERMINAL", ""}}, dir / "bin/x-terminal-emulator"},
        {"a name", {{"PATH", path}, {"TERMINAL", "kitty"}}, dir / "bin/kitty"},
        {"a path", {{"PATH", ""}, {"TERMINAL", (dir / "bin/kitty").string()}}, dir / "bin/kitty"},
        {"a name not found", {{"PATH", path}, {"TERMINAL", "xterm"}}, std::nullopt},
        {"not executable", {{"PATH", path}, {"TERMINAL", (dir / "plain-file").string()}}, std::nullopt},
        {"nothing on PATH", {{"PATH", (dir / "nowhere").string()}}, std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(TerminalHandOver::terminal(entry.environment), entry.program);
    }
    EXPECT_EQ(TerminalHandOver::singleQuoted("/Users/me/Bob's App"), "'/Users/me/Bob'\\''s App'");
    // An empty text must still give a pair of quotes, or the shell would see no word at all.
    EXPECT_EQ(TerminalHandOver::singleQuoted(""), "''");
}
