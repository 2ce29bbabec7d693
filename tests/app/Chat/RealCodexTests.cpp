// The real `codex app-server`, as scripts/setup installs it, driven through the chat's own Codex
// host against a loopback stand-in of its model service (tests/support/ResponsesStandIn): whole
// turns with real tool calls, real approval requests and real file changes, seen through the
// chat's rows. Each case keeps what codex wrote (standard output, standard error, its transcript)
// and, with KORVANTA_RECORD_DIR set (scripts/record-agents), stores it with machine paths, ids and
// times made placeholders under codex/<case>/ there: the fixtures the fast tests replay.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HiddenProgram.hpp"
#include "MountNamespace.hpp"
#include "ResponsesStandIn.hpp"
#include "TestSupport.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Chat/ExitReason.hpp"
#include "core/Base/Environment.hpp"
#include "core/Base/UUID.hpp"
#include "core/Skill/DesignSkill.hpp"
#include "core/Skill/SkillHarness.hpp"
#include "core/Skill/SkillText.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/FakeHub.hpp"
#include "tests/app/Support/ShownRows.hpp"

using namespace korvanta;
using namespace korvanta::app;
using test::ResponsesStandIn;
using Step = test::ResponsesStandIn::Step;
using Row = test::ShownRow;
namespace fs = std::filesystem;

namespace {

// The pinned codex of scripts/setup: $KORVANTA_AGENTS_DIR, else build/agents of the source tree.
std::optional<fs::path> installedCodex() {
    fs::path agents = fs::path(KORVANTA_TEST_SOURCE_DIR).parent_path() / "build" / "agents";
    if (const char* dir = std::getenv("KORVANTA_AGENTS_DIR"); dir != nullptr && *dir != '\0') {
        agents = dir;
    }
    const fs::path codex = agents / "node_modules" / ".bin" / "codex";
    if (::access(codex.c_str(), X_OK) != 0) {
        return std::nullopt;
    }
    return fs::canonical(codex);
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Makes a recording the same on every machine and every run: the named folders, addresses and
// the settings' digest become placeholders, every UUID a numbered id (the same id the same
// number throughout one case), times, durations and process ids fixed values, the members of
// the configuration codex reads back (which it lists in no fixed order) sorted by name, and a
// thread's warnings after the line that says the thread started.
class Normaliser {
public:
    void name(const std::string& value, const std::string& placeholder) {
        if (!value.empty()) {
            names_.emplace_back(value, placeholder);
        }
    }

    std::string operator()(std::string text) {
        text = warningsAfterTheirThread(sortedConfiguration(text));
        for (const auto& [value, placeholder] : names_) {
            for (auto at = text.find(value); at != std::string::npos; at = text.find(value, at + placeholder.size())) {
                text.replace(at, value.size(), placeholder);
            }
        }
        static const std::regex uuid("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
        std::string out;
        auto last = text.cbegin();
        for (std::sregex_iterator it(text.cbegin(), text.cend(), uuid), end; it != end; ++it) {
            out.append(last, (*it)[0].first);
            auto [known, added] = ids_.try_emplace((*it)[0].str(), ids_.size() + 1);
            out += "{{ID" + std::to_string(known->second) + "}}";
            last = (*it)[0].second;
        }
        out.append(last, text.cend());
        static const std::vector<std::pair<std::regex, std::string>> rules = {
            {std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z)"), "{{TIME}}"},
            {std::regex(R"(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d)"), "{{TIME}}"},
            {std::regex(R"(sessions/\d{4}/\d\d/\d\d/)"), "sessions/{{DATE}}/"},
            {std::regex(R"re("(emittedAtMs|startedAtMs|completedAtMs|createdAt|updatedAt|recencyAt|startedAt|completedAt|durationMs|timestamp)":\d+)re"),
             "\"$1\":0"},
            // The transcript's times and durations.
            {std::regex(R"re("(started_at|completed_at|started_at_ms|completed_at_ms|create_time|duration_ms|time_to_first_token_ms)":\d+(\.\d+)?)re"),
             "\"$1\":0"},
            {std::regex(R"re("(processId|process_id)":"\d+")re"), "\"$1\":\"{{PID}}\""},
            {std::regex(R"re("timestamp":"[^"]*")re"), "\"timestamp\":\"{{TIME}}\""},
            // The version of the settings codex read: the digest of their file's table, which
            // holds the stand-in's port.
            {std::regex(R"re("version":"sha256:[0-9a-f]{64}")re"), "\"version\":\"sha256:{{CONFIG_DIGEST}}\""},
            // The day, which the transcript's context names.
            {std::regex(R"re("current_date":"\d{4}-\d\d-\d\d")re"), "\"current_date\":\"{{DATE}}\""},
            {std::regex(R"(<current_date>\d{4}-\d\d-\d\d</current_date>)"), "<current_date>{{DATE}}</current_date>"},
            // Node's process id, which its warnings name.
            {std::regex(R"(\(node:\d+\))"), "(node:{{PID}})"},
        };
        for (const auto& [pattern, replacement] : rules) {
            out = std::regex_replace(out, pattern, replacement);
        }
        return out;
    }

private:
    // Each line that answers a configuration read ("result" with "config" and "origins") with
    // those two objects' members sorted by name, all the way down; every other line as it is.
    // Codex sends a thread's warnings ("warning" with its "threadId") from a task of their own
    // while it answers the thread's start, so they come before or after that answer as the tasks
    // meet. A warning for a thread whose "thread/started" line has not come yet is held and put
    // right after that line, in the order the warnings came; every other line keeps its place.
    static std::string warningsAfterTheirThread(const std::string& text) {
        std::vector<std::string> out;
        std::set<std::string> started;
        std::map<std::string, std::vector<std::string>> held;
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            std::string line = text.substr(start, end - start);
            start = end + 1;
            const auto parsed = nlohmann::json::parse(line, nullptr, false);
            const std::string method = parsed.is_object() ? parsed.value("method", "") : std::string();
            const auto params = parsed.is_object() && parsed.contains("params") && parsed["params"].is_object()
                                    ? parsed["params"]
                                    : nlohmann::json::object();
            if (method == "warning" && params.contains("threadId") && params["threadId"].is_string() &&
                !started.contains(params["threadId"].get<std::string>())) {
                held[params["threadId"].get<std::string>()].push_back(std::move(line));
                continue;
            }
            out.push_back(std::move(line));
            if (method == "thread/started" && params.contains("thread") && params["thread"].is_object()) {
                const std::string thread = params["thread"].value("id", "");
                started.insert(thread);
                if (auto it = held.find(thread); it != held.end()) {
                    out.insert(out.end(), it->second.begin(), it->second.end());
                    held.erase(it);
                }
            }
        }
        // Warnings of a thread that never started stay at the end, in their order.
        for (auto& [thread, lines] : held) {
            out.insert(out.end(), lines.begin(), lines.end());
        }
        std::string joined;
        for (std::size_t i = 0; i < out.size(); ++i) {
            joined += out[i];
            if (i + 1 < out.size() || text.ends_with('\n')) {
                joined += '\n';
            }
        }
        return joined;
    }

    static std::string sortedConfiguration(const std::string& text) {
        std::string out;
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            std::string line = text.substr(start, end - start);
            if (line.find(R"("origins":{)") != std::string::npos) {
                auto parsed = nlohmann::ordered_json::parse(line, nullptr, false);
                if (parsed.is_object() && parsed.contains("result") && parsed["result"].is_object()) {
                    auto& result = parsed["result"];
                    for (const char* member : {"config", "origins"}) {
                        if (result.contains(member)) {
                            sortMembers(result[member]);
                        }
                    }
                    line = parsed.dump();
                }
            }
            out += line;
            if (end < text.size()) {
                out += '\n';
            }
            start = end + 1;
        }
        return out;
    }

    static void sortMembers(nlohmann::ordered_json& value) {
        if (value.is_array()) {
            for (auto& item : value) {
                sortMembers(item);
            }
            return;
        }
        if (!value.is_object()) {
            return;
        }
        std::vector<std::pair<std::string, nlohmann::ordered_json>> members;
        for (auto& [key, item] : value.items()) {
            sortMembers(item);
            members.emplace_back(key, std::move(item));
        }
        std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        nlohmann::ordered_json sorted = nlohmann::ordered_json::object();
        for (auto& [key, item] : members) {
            sorted[key] = std::move(item);
        }
        value = std::move(sorted);
    }

    std::vector<std::pair<std::string, std::string>> names_;
    std::map<std::string, std::size_t> ids_;
};

// A hub whose design skill is the one installed in a skills folder, as the korvanta tool loads
// it for a chat; the adaptive stand-in text while none is named.
class SkillHub : public test::FakeHub {
public:
    using FakeHub::FakeHub;
    LoadedSkill loadSkill() override {
        if (installed.empty()) {
            return FakeHub::loadSkill();
        }
        return LoadedSkill{app::PromptText{"Adaptive", readAll(installed)}};
    }
    fs::path installed;
};

// What the lane's codex, which finds no bubblewrap on its search path, warns of as it starts.
const Row bubblewrapNotice{Row::notice,
                           "Codex could not find bubblewrap on PATH. Install bubblewrap with your OS package manager. See "
                           "the sandbox prerequisites: https://developers.openai.com/codex/concepts/sandboxing#prerequisites. "
                           "Codex will use the bundled bubblewrap in the meantime."};

class RealCodexTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto found = installedCodex();
        ASSERT_TRUE(found) << "The real-agent tests need the pinned codex in build/agents (or $KORVANTA_AGENTS_DIR): "
                              "run scripts/setup, which installs the versions of scripts/agent-versions.";
        codex = *found;
        version = versionOf(codex);
        fs::create_directories(project / ".korvanta/sets");
        // Codex makes helper links in its home and refuses to under the system's temporary folder.
        home = fs::path(KORVANTA_TEST_OUTPUT_DIR) / "real-codex" / UUID::make();
        fs::create_directories(home);
        fs::create_directories(recording);
        writeTap();
        hub = std::make_unique<SkillHub>(project);
        setID = hub->store().createSet("Weather").id;
        session = std::make_unique<AgentSession>(hub.get(), agent::ConversationScope::set(setID));
        session->setHarness(agent::Harness::codex);
        environment = currentEnvironment();
        for (const char* name : {"OPENAI_API_KEY", "CODEX_API_KEY", "OPENAI_BASE_URL", "RUST_LOG"}) {
            environment.erase(name);
        }
        environment["CODEX_HOME"] = home.string();
        // Codex looks for bubblewrap on its search path and, finding none, warns that it uses the
        // one it bundles. The lane's codex finds none whatever this machine has installed: it
        // warns alike on every machine, as it does where bubblewrap is not installed, and the
        // recordings keep that warning as the chat shows it.
        environment["PATH"] = test::HiddenProgram::searchPath("bwrap", environment["PATH"], dir / "search-path");
        install();
        session->setStatus(AgentSession::Status::ready);
    }

    // The chat starts codex (through the tap) with `environment`.
    void install() { session->setInstall(CLIInstall{dir / "bin" / "codex", environment}); }

    void TearDown() override {
        if (session) {
            if (auto host = session->host()) {
                host->terminate();
                test::waitUntil([&] { return !host->isRunning(); });
            }
            test::pump(50);
        }
        if (!codex.empty()) {
            record();
        }
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    static std::string versionOf(const fs::path& program) {
        std::string out;
        FILE* pipe = ::popen(("'" + program.string() + "' --version 2>/dev/null").c_str(), "r");
        if (pipe == nullptr) {
            return out;
        }
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        ::pclose(pipe);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
            out.pop_back();
        }
        return out;
    }

    // The host starts this script in codex's place: it hands its standard output and error on
    // unchanged while keeping copies, then becomes codex itself (same process, same signals, same
    // exit status).
    void writeTap() {
        const fs::path tap = dir / "bin" / "codex";
        writeAll(tap, "#!/bin/bash\n"
                      "exec 3>&1 4>&2\n"
                      "exec 1> >(exec tee -a '" + (recording / "stdout.jsonl").string() + "' >&3 3>&- 4>&-) "
                      "2> >(exec tee -a '" + (recording / "stderr.txt").string() + "' >&4 3>&- 4>&-)\n"
                      "exec 3>&- 4>&-\n"
                      "exec '" + codex.string() + "' \"$@\"\n");
        ::chmod(tap.c_str(), 0755);
    }

    // What this case's codex wrote, made placeholders, under $KORVANTA_RECORD_DIR/codex/<case>.
    void record() {
        const char* root = std::getenv("KORVANTA_RECORD_DIR");
        if (root == nullptr || *root == '\0' || ::testing::Test::HasFailure() || !recordCase) {
            return;
        }
        Normaliser normal;
        normal.name(home.string(), "{{CODEX_HOME}}");
        normal.name(codexTemp.string(), "{{CODEX_TMP}}");
        normal.name(project.string(), "{{PROJECT}}");
        normal.name(dir.path().string(), "{{TMP}}");
        normal.name(model.baseURL(), "{{MODEL_SERVICE}}");
        normal.name(offline, "{{MODEL_SERVICE}}");
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
            normal.name("\"serverName\":\"" + std::string(host) + "\"", "\"serverName\":\"{{HOST}}\"");
        }
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string folderName;
        for (char c : name) {
            if (std::isupper(static_cast<unsigned char>(c)) && !folderName.empty()) {
                folderName += '-';
            }
            folderName += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        const fs::path folder = fs::path(root) / "codex" / folderName;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        writeAll(folder / "VERSION", version + "\nRecorded by scripts/record-agents (tests/app/Chat/RealCodexTests.cpp, " +
                                         name + "); machine paths, ids, times, the day and the settings' digest are "
                                                "placeholders, the settings codex reads back are sorted by name, a "
                                                "thread's warnings follow its thread/started line, and the warning that "
                                                "Codex's home lies under the temporary folder (where the build does) is "
                                                "left out of its standard error.\n");
        writeAll(folder / "stdout.jsonl", normal(readAll(recording / "stdout.jsonl")));
        std::string stderrText = readAll(recording / "stderr.txt");
        if (codexTemp.empty()) {
            stderrText = withoutTemporaryHomeWarning(stderrText);
        }
        writeAll(folder / "stderr.txt", normal(stderrText));
        if (keepTranscript) {
            std::vector<fs::path> transcripts;
            if (fs::exists(home / "sessions")) {
                for (const auto& entry : fs::recursive_directory_iterator(home / "sessions")) {
                    if (entry.is_regular_file() && entry.path().extension() == ".jsonl") {
                        transcripts.push_back(entry.path());
                    }
                }
            }
            std::sort(transcripts.begin(), transcripts.end());
            std::string all;
            for (const auto& file : transcripts) {
                all += readAll(file);
            }
            writeAll(folder / "transcript.jsonl", normal(all));
        }
    }

    // Codex's home lies in the build tree: where that lies under the system's temporary folder (a
    // clone in /tmp), Codex warns on each start that it makes no helper links there. That says
    // where the build lies, not what Codex did: a case that does not name Codex's temporary folder
    // itself keeps no such line.
    static std::string withoutTemporaryHomeWarning(const std::string& text) {
        static const std::regex warning(
            R"(^WARNING: proceeding, even though we could not create PATH aliases: Cannot create Codex helper binaries because CODEX_HOME resolves to ".*" under the system temporary directory ".*"\..*$)");
        std::string out;
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            const std::string line = text.substr(start, end - start);
            if (!std::regex_match(line, warning)) {
                out += line;
                if (end < text.size()) {
                    out += '\n';
                }
            }
            start = end + 1;
        }
        return out;
    }

    int count(auto predicate) const {
        int n = 0;
        for (const auto& row : session->rows()) {
            n += predicate(row) ? 1 : 0;
        }
        return n;
    }
    int footers() const {
        return count([](const AgentRow& row) { return row.kind.as<TurnFooter>() != nullptr; });
    }
    int cards() const {
        return count([](const AgentRow& row) { return row.kind.as<PermissionCard>() != nullptr; });
    }
    const PermissionCard* openCard() const {
        for (const auto& row : session->rows()) {
            if (const auto* card = row.kind.as<PermissionCard>(); card != nullptr && !card->answer) {
                return card;
            }
        }
        return nullptr;
    }
    const TurnFooter* lastFooter() const {
        for (auto it = session->rows().rbegin(); it != session->rows().rend(); ++it) {
            if (const auto* footer = it->kind.as<TurnFooter>()) {
                return footer;
            }
        }
        return nullptr;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& row : session->rows()) {
            if (const auto* text = row.kind.as<AgentRow::Kind::Text>()) {
                out.push_back(text->text);
            }
        }
        return out;
    }
    std::vector<std::string> notices() const {
        std::vector<std::string> out;
        for (const auto& row : session->rows()) {
            if (const auto* notice = row.kind.as<AgentRow::Kind::Notice>()) {
                out.push_back(notice->text + (notice->detail ? " | " + *notice->detail : ""));
            }
        }
        return out;
    }
    // The chat's rows as its row model shows them, this run's folders as {project}, {codex-home},
    // {codex-tmp} (the temporary folder a case names for codex), {model} (the stand-in's address)
    // and {dir} (the test's own folder).
    test::ShownRows rowsShown() const {
        std::error_code ignored;
        return test::ShownRows(session->rowModel())
            .name(project.string(), "{project}")
            .name(home.string(), "{codex-home}")
            .name(fs::canonical(home, ignored).string(), "{codex-home}")
            .name(codexTemp.string(), "{codex-tmp}")
            .name(model.baseURL(), "{model}")
            .name(dir.path().string(), "{dir}");
    }
    std::vector<ToolCall> tools() const {
        std::vector<ToolCall> out;
        for (const auto& row : session->rows()) {
            if (const auto* tool = row.kind.as<ToolCall>()) {
                out.push_back(*tool);
            }
        }
        return out;
    }
    // Sends a turn and waits for its footer (a real codex, sanitizers, a busy machine: a minute).
    bool turn(const std::string& text, int footer) {
        session->send(text, {}, {});
        return test::waitUntil([&] { return footers() == footer; }, 60000) &&
               test::waitUntil([&] { return !session->busy(); }, 60000);
    }
    std::string report() const {
        std::string out;
        for (const auto& row : session->rows()) {
            if (const auto* text = row.kind.as<AgentRow::Kind::Text>()) {
                out += "text: " + text->text + "\n";
            } else if (const auto* notice = row.kind.as<AgentRow::Kind::Notice>()) {
                out += "notice: " + notice->text + (notice->detail ? " | " + *notice->detail : "") + "\n";
            } else if (const auto* tool = row.kind.as<ToolCall>()) {
                out += "tool: " + tool->name + " " + tool->summary + "\n";
            } else if (const auto* card = row.kind.as<PermissionCard>()) {
                out += "card: " + card->request.toolName + "\n";
            } else if (const auto* footer = row.kind.as<TurnFooter>()) {
                out += "footer: " + footer->text() + "\n";
            }
        }
        return out + "stderr: " + readAll(recording / "stderr.txt").substr(0, 4000);
    }

    test::AppFixture app;
    test::TempDir dir;
    test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    fs::path project = dir / "project";
    fs::path recording = dir / "recording";
    fs::path home;
    // The environment codex starts in (install() hands a changed one to the chat).
    Environment environment;
    // The temporary folder a case names for codex, if any.
    fs::path codexTemp;
    // Whether the recording keeps this case (what no fast test replays is left out).
    bool recordCase = true;
    fs::path codex;
    std::string version;
    std::string offline;
    bool keepTranscript = false;
    ResponsesStandIn model;
    std::unique_ptr<SkillHub> hub;
    std::string setID;
    std::unique_ptr<AgentSession> session;
};

} // namespace

// A turn with text: the model's reply streams into the chat and the turn ends with a footer.
TEST_F(RealCodexTest, TurnWithText) {
    keepTranscript = true;
    model.writeCodexHome(home);
    model.script({Step::text("A sun with eight short rays.")});
    ASSERT_TRUE(turn("Draw a sun", 1)) << report();
    EXPECT_EQ(texts(), std::vector<std::string>{"A sun with eight short rays."}) << report();
    EXPECT_FALSE(lastFooter()->error) << report();
    ASSERT_TRUE(session->sessionID()) << report();
    EXPECT_TRUE(model.received("Draw a sun"));
    EXPECT_TRUE(model.received("## Codex")) << "the developer instructions reach the model";
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Draw a sun"},
        bubblewrapNotice,
        {Row::text, "A sun with eight short rays."},
        {Row::footer, "{duration} · {tokens}"},
    }));
}

// A command that only reads, inside the project, runs without a card in the default mode, with
// the approval request exactly as this codex sends it (it names its environment).
TEST_F(RealCodexTest, CommandInTheProjectIsAllowed) {
    model.writeCodexHome(home);
    writeAll(project / "notes.txt", "first idea\n");
    model.script({Step::command("ls -a", project), Step::text("Listed.")});
    ASSERT_TRUE(turn("List the project", 1)) << report();
    EXPECT_EQ(cards(), 0) << report();
    ASSERT_EQ(tools().size(), 1u) << report();
    EXPECT_EQ(tools()[0].name, "Bash");
    EXPECT_EQ(tools()[0].state, ToolCall::State::done) << report();
    EXPECT_NE(model.toolOutput(ResponsesStandIn::callID(0)).find("notes.txt"), std::string::npos)
        << "the command ran and its output reached the model";
    EXPECT_NE(readAll(recording / "stdout.jsonl").find("\"environmentId\":\"local\""), std::string::npos)
        << "this codex names the environment of each command";
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "List the project"},
        bubblewrapNotice,
        {Row::tool, "✓ Bash ls -a", ".⏎..⏎.korvanta⏎notes.txt⏎"},
        {Row::text, "Listed."},
        {Row::footer, "{duration} · {tokens}"},
    }));
}

// A command that changes things is put to the user; allowed, it runs.
TEST_F(RealCodexTest, CommandThatWritesIsAsked) {
    model.writeCodexHome(home);
    model.script({Step::command("touch made-by-codex", project), Step::text("Made it.")});
    session->send("Make a file", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return openCard() != nullptr; }, 60000)) << report();
    const PermissionCard card = *openCard();
    EXPECT_EQ(card.request.toolName, "Bash");
    ASSERT_NE(card.request.input["command"], nullptr);
    EXPECT_EQ(card.request.input["command"]->string(), std::optional<std::string>("touch made-by-codex"));
    EXPECT_FALSE(fs::exists(project / "made-by-codex")) << "nothing runs before the answer";
    session->answer(card.request.requestID, PermissionCard::Answer::allowed);
    ASSERT_TRUE(test::waitUntil([&] { return footers() == 1 && !session->busy(); }, 60000)) << report();
    EXPECT_TRUE(fs::exists(project / "made-by-codex")) << report();
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Make a file"},
        bubblewrapNotice,
        {Row::tool, "✓ Bash touch made-by-codex"},
        {Row::permission, "Allowed | Bash  touch made-by-codex"},
        {Row::text, "Made it."},
        {Row::footer, "{duration} · {tokens}"},
    }));
}

// A file change into the project's state folder runs without a card.
TEST_F(RealCodexTest, FileChangeIntoTheStateFolderIsAllowed) {
    model.writeCodexHome(home);
    model.script({Step::addFile(project / ".korvanta/idea.md", "# Lighthouse\nA squat white lighthouse."), Step::text("Noted.")});
    ASSERT_TRUE(turn("Note the idea", 1)) << report();
    EXPECT_EQ(cards(), 0) << report();
    EXPECT_EQ(readAll(project / ".korvanta/idea.md"), "# Lighthouse\nA squat white lighthouse.\n") << report();
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Note the idea"},
        bubblewrapNotice,
        {Row::tool, "✓ Write .korvanta/idea.md"},
        {Row::text, "Noted."},
        {Row::footer, "{duration} · {tokens}"},
    }));
}

// A file change elsewhere is put to the user; "Always allow" answers the same change of a later
// turn without a card.
TEST_F(RealCodexTest, FileChangeElsewhereIsAskedThenAlwaysAllowed) {
    model.writeCodexHome(home);
    model.script({Step::addFile(project / "notes.md", "one"), Step::text("Written.")});
    session->send("Write the notes", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return openCard() != nullptr; }, 60000)) << report();
    const PermissionCard card = *openCard();
    EXPECT_EQ(card.request.toolName, "Write");
    EXPECT_FALSE(fs::exists(project / "notes.md"));
    session->answer(card.request.requestID, PermissionCard::Answer::alwaysAllowed);
    ASSERT_TRUE(test::waitUntil([&] { return footers() == 1 && !session->busy(); }, 60000)) << report();
    EXPECT_EQ(readAll(project / "notes.md"), "one\n");

    fs::remove(project / "notes.md");
    model.script({Step::addFile(project / "notes.md", "two"), Step::text("Written again.")});
    ASSERT_TRUE(turn("Write them again", 2)) << report();
    EXPECT_EQ(cards(), 1) << report();
    EXPECT_EQ(readAll(project / "notes.md"), "two\n") << report();
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Write the notes"},
        bubblewrapNotice,
        {Row::tool, "✓ Write notes.md"},
        {Row::permission, "Always allowed | Write  notes.md"},
        {Row::text, "Written."},
        {Row::footer, "{duration} · {tokens}"},
        {Row::user, "Write them again"},
        {Row::tool, "✓ Write notes.md"},
        {Row::text, "Written again."},
        {Row::footer, "{duration} · {tokens}"},
    }));
}

// The model service refuses the key: the turn ends with the reason and the way to sign in.
TEST_F(RealCodexTest, SignInFailure) {
    model.writeCodexHome(home);
    model.script({Step::error(401, "Incorrect API key provided: sk-dummy.", "invalid_api_key")});
    ASSERT_TRUE(turn("Draw a sun", 1)) << report();
    const TurnFooter* footer = lastFooter();
    ASSERT_TRUE(footer->error) << report();
    EXPECT_NE(footer->error->find("401"), std::string::npos) << report();
    EXPECT_TRUE(footer->fix) << "the footer offers to sign in: " << report();
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Draw a sun"},
        bubblewrapNotice,
        {Row::footer,
         "unexpected status 401 Unauthorized: Incorrect API key provided: sk-dummy., url: {model}/responses · {duration}",
         "$ {dir}/bin/codex login"},
    }));
}

// No model service at all: the turn ends with the reason, and the chat takes the next turn.
TEST_F(RealCodexTest, OfflineTurn) {
    offline = test::LoopbackServer::closedURL("/v1");
    model.writeCodexHome(home);
    std::string config = readAll(home / "config.toml");
    config.replace(config.find(model.baseURL()), model.baseURL().size(), offline);
    writeAll(home / "config.toml", config);
    ASSERT_TRUE(turn("Draw a sun", 1)) << report();
    const TurnFooter* footer = lastFooter();
    ASSERT_TRUE(footer->error) << report();
    EXPECT_FALSE(footer->fix) << "no sign-in is offered for a missing connection: " << report();
    EXPECT_TRUE(session->canSend()) << report();
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Draw a sun"},
        bubblewrapNotice,
        {Row::footer, "Stopped · Codex could not reach its service: no network connection · {duration}",
         "Reconnecting... waiting for network (Connection failed: error sending request)"},
    }));
}

// Interrupting a turn whose reply never ends stops it.
TEST_F(RealCodexTest, Interrupt) {
    model.writeCodexHome(home);
    model.script({Step::hang()});
    session->send("Think forever", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return model.requests() == 1 && session->host() != nullptr; }, 60000)) << report();
    session->host()->interrupt();
    ASSERT_TRUE(test::waitUntil([&] { return footers() == 1 && !session->busy(); }, 60000)) << report();
    EXPECT_TRUE(lastFooter()->stopped) << report();
    EXPECT_FALSE(lastFooter()->error) << report();
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Think forever"},
        bubblewrapNotice,
        {Row::footer, "Stopped · {duration}"},
    }));
}

// A new process for the chat resumes its stored thread: the model sees the earlier turn.
TEST_F(RealCodexTest, ResumeOfAStoredThread) {
    keepTranscript = true;
    model.writeCodexHome(home);
    model.script({Step::text("A sun it is."), Step::text("Warmer now.")});
    ASSERT_TRUE(turn("Draw a sun", 1)) << report();
    const auto thread = session->sessionID();
    ASSERT_TRUE(thread);
    const auto first = session->host();
    session->markHostStale();
    ASSERT_TRUE(turn("Make it warm", 2)) << report();
    EXPECT_NE(session->host(), first) << "a second process";
    EXPECT_EQ(session->sessionID(), thread);
    const auto bodies = model.bodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_NE(bodies[1].find("A sun it is."), std::string::npos) << "the resumed thread carries the earlier reply";
    EXPECT_NE(readAll(recording / "stdout.jsonl").find("\"id\":\"" + *thread + "\""), std::string::npos);
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Draw a sun"},
        bubblewrapNotice,
        {Row::text, "A sun it is."},
        {Row::footer, "{duration} · {tokens}"},
        {Row::user, "Make it warm"},
        {Row::text, "Warmer now."},
        {Row::footer, "{duration} · {tokens}"},
    }));
}

// The design skill installed into Codex's skills folder is what the chat hands codex as its
// developer instructions, and codex hands it on to the model.
TEST_F(RealCodexTest, InstalledSkillIsSeen) {
    model.writeCodexHome(home);
    const fs::path skills =
        SkillHarness(SkillHarness::Case::codex).defaultSkillsDir({{"CODEX_HOME", home.string()}}).value();
    ASSERT_EQ(skills, home / "skills");
    SkillText::install("korvanta", skills, DesignSkill::adaptive(), SkillHarness::Case::codex);
    hub->installed = SkillText::installedURL(skills);
    const std::string text = readAll(hub->installed);
    ASSERT_GT(text.size(), 200u);
    ASSERT_TRUE(turn("Draw a sun", 1)) << report();
    ASSERT_EQ(model.requests(), 1u);
    const nlohmann::json request = nlohmann::json::parse(model.bodies()[0]);
    std::string developer;
    for (const auto& item : request["input"]) {
        if (item.value("role", "") == "developer") {
            developer += item.dump();
        }
    }
    // The skill's longest line, as JSON writes it.
    std::string line;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        if (end - start > line.size()) {
            line = text.substr(start, end - start);
        }
        start = end + 1;
    }
    const std::string quoted = nlohmann::json(line).dump();
    EXPECT_NE(developer.find(quoted.substr(1, quoted.size() - 2)), std::string::npos) << line;
    EXPECT_NE(developer.find("## Codex"), std::string::npos);
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Draw a sun"},
        bubblewrapNotice,
        {Row::text, "Done."},
        {Row::footer, "{duration} · {tokens}"},
    }));
}

// What Codex warns of reaches the chat as warnings that end nothing: a setting it does not know,
// a model it has no metadata for. They show while Codex works, once each, and stay after the
// turn.
TEST_F(RealCodexTest, WarningsReachTheChat) {
    model.writeCodexHome(home, "gpt-5", "frobnicate_setting = 1\n");
    model.script({Step::hang()});
    session->send("Draw a sun", {}, {});
    auto shown = [&](const std::string& part) {
        int n = 0;
        for (const auto& text : notices()) {
            n += text.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    };
    ASSERT_TRUE(test::waitUntil([&] {
        return shown("unrecognized configuration setting") > 0 && shown("Model metadata for `gpt-5` not found") > 0;
    }, 60000)) << report();
    EXPECT_TRUE(session->busy()) << "a warning ends nothing";
    ASSERT_TRUE(test::waitUntil([&] { return model.requests() == 1; }, 60000));
    session->host()->interrupt();
    ASSERT_TRUE(test::waitUntil([&] { return footers() == 1 && !session->busy(); }, 60000)) << report();
    EXPECT_EQ(shown("unrecognized configuration setting"), 1) << "once, and it stays: " << report();
    EXPECT_EQ(shown("frobnicate_setting"), 1) << "the setting is named below it: " << report();
    EXPECT_EQ(shown("Model metadata for `gpt-5` not found"), 1) << report();
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Draw a sun"},
        {Row::notice, "Codex is ignoring 1 unrecognized configuration setting. Check for typos or deprecated settings.",
         "user ({codex-home}/config.toml): `frobnicate_setting` is ignored."},
        bubblewrapNotice,
        {Row::notice, "Model metadata for `gpt-5` not found. Defaulting to fallback metadata; this can degrade "
                      "performance and cause issues."},
        {Row::footer, "Stopped · {duration}"},
    }));
}

// Codex ended from outside: the row says how it ended; its log records are no reason, and they
// are kept, without colours, in the row's detail, except those that repeat a warning the chat
// shows above.
TEST_F(RealCodexTest, StopWithALogLine) {
    model.writeCodexHome(home);
    model.script({Step::text("Here.")});
    ASSERT_TRUE(turn("Draw a sun", 1)) << report();
    const auto host = session->host();
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(::kill(host->processIdentifier(), SIGTERM), 0);
    ASSERT_TRUE(test::waitUntil([&] { return session->host() == nullptr; }, 30000)) << report();
    test::pump(100);
    std::vector<std::string> shown = notices();
    ASSERT_FALSE(shown.empty()) << report();
    const std::string stop = shown.back();
    shown.pop_back();
    EXPECT_EQ(stop.rfind("Codex stopped (", 0), 0u) << report();
    const std::string title = stop.substr(0, stop.find(" | "));
    EXPECT_FALSE(ExitReason::isLogLine(title)) << report();
    std::vector<std::string> warnings;
    for (const auto& text : shown) {
        warnings.push_back(text.substr(0, text.find(" | ")));
        EXPECT_EQ(stop.find(warnings.back()), std::string::npos) << "a warning shown above is no part of the stop: " << report();
    }
    const ExitReason reason = ExitReason::of(readAll(recording / "stderr.txt"), warnings);
    if (reason.lines) {
        EXPECT_NE(stop.find(*reason.lines), std::string::npos) << "the raw lines are the detail: " << report();
    }
    EXPECT_EQ(stop.find('\x1b'), std::string::npos) << "without terminal colours";
    if (reason.message) {
        EXPECT_FALSE(ExitReason::isLogLine(*reason.message));
    }
    EXPECT_TRUE(session->canSend()) << report();
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Draw a sun"},
        bubblewrapNotice,
        {Row::text, "Here."},
        {Row::footer, "{duration} · {tokens}"},
        {Row::notice, "Codex stopped (exit 0)"},
    }));
}

// A configuration Codex cannot start a thread with: the turn's footer says why, once, in words;
// the row of Codex's end that follows keeps its log records as the detail.
TEST_F(RealCodexTest, ConfigErrorIsShownOnce) {
    model.writeCodexHome(home);
    std::string config = readAll(home / "config.toml");
    config.replace(config.find("model_provider = \"standin\""), 26, "model_provider = \"nowhere\"");
    writeAll(home / "config.toml", config);
    session->send("Draw a sun", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return !session->busy() && session->host() == nullptr; }, 60000)) << report();
    test::pump(200);
    const TurnFooter* footer = lastFooter();
    ASSERT_NE(footer, nullptr) << report();
    ASSERT_TRUE(footer->error) << report();
    EXPECT_NE(footer->error->find("Model provider `nowhere` not found"), std::string::npos) << report();
    const std::vector<std::string> shown = notices();
    ASSERT_FALSE(shown.empty()) << report();
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        EXPECT_EQ(shown[i].find("nowhere"), std::string::npos) << "said once, in the footer: " << report();
    }
    EXPECT_EQ(shown.back().rfind("Codex stopped (exit 0) | ", 0), 0u) << report();
    const ExitReason reason = ExitReason::of(readAll(recording / "stderr.txt"));
    EXPECT_EQ(reason.message, std::nullopt) << "codex wrote only log records";
    EXPECT_EQ(model.requests(), 0u);
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Draw a sun"},
        bubblewrapNotice,
        {Row::footer, "failed to load configuration: Model provider `nowhere` not found"},
        {Row::notice, "Codex stopped (exit 0)",
         "{*} ERROR codex_app_server: Invalid configuration; using defaults. Model provider `nowhere` not found"},
    }));
}

// Codex's warnings of its start-up on its standard error (here its home lies under its temporary
// folder, so it makes no helper links) and over its protocol (no bubblewrap is on the lane's
// search path: that it uses its own) stay in the chat as rows of their own, once however often
// Codex starts, and are never why it stopped.
TEST_F(RealCodexTest, StartUpWarningsStayAndAreNoReason) {
    model.writeCodexHome(home);
    codexTemp = home.parent_path();
    environment["TMPDIR"] = codexTemp.string();
    install();
    model.script({Step::text("Here."), Step::text("Again.")});
    ASSERT_TRUE(turn("Draw a sun", 1)) << report();
    const std::string pathAliases = "WARNING: proceeding, even though we could not create PATH aliases: ";
    const std::string bubblewrap = "Codex could not find bubblewrap on PATH.";
    const std::string written = readAll(recording / "stderr.txt");
    ASSERT_NE(written.find(pathAliases), std::string::npos) << "codex warns on its standard error: " << written;
    ASSERT_NE(written.find(bubblewrap), std::string::npos) << "codex warns on its standard error: " << written;
    auto shown = [&](const std::string& part) {
        int n = 0;
        for (const auto& text : notices()) {
            n += text.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(shown(pathAliases + "Cannot create Codex helper binaries because CODEX_HOME resolves to \"" +
                    fs::canonical(home).string() + "\" under the system temporary directory \"" +
                    codexTemp.string() + "\""),
              1)
        << "Codex's words: " << report();
    EXPECT_EQ(shown(bubblewrap), 1) << report();
    // The warnings sit between the message and the reply.
    const auto& rows = session->rows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_NE(rows.front().kind.as<AgentRow::Kind::User>(), nullptr) << report();
    EXPECT_NE(rows[1].kind.as<AgentRow::Kind::Notice>(), nullptr) << report();

    // Codex ends; the next turn starts it again, and it warns again: nothing more shows.
    ASSERT_EQ(::kill(session->host()->processIdentifier(), SIGTERM), 0);
    ASSERT_TRUE(test::waitUntil([&] { return session->host() == nullptr; }, 30000)) << report();
    test::pump(100);
    const std::string stop = notices().back();
    EXPECT_EQ(stop.rfind("Codex stopped (", 0), 0u) << report();
    EXPECT_EQ(stop.find("WARNING"), std::string::npos) << "no start-up warning is the reason: " << report();
    EXPECT_EQ(stop.find("bubblewrap"), std::string::npos) << report();
    ASSERT_TRUE(turn("Again", 2)) << report();
    EXPECT_EQ(texts().back(), "Again.") << report();
    EXPECT_EQ(shown(pathAliases), 1) << report();
    EXPECT_EQ(shown(bubblewrap), 1) << report();
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Draw a sun"},
        {Row::notice, "WARNING: proceeding, even though we could not create PATH aliases: Cannot create Codex helper "
                      "binaries because CODEX_HOME resolves to \"{codex-home}\" under the system temporary directory "
                      "\"{codex-tmp}\". Set CODEX_HOME to an existing writable directory outside the system temporary "
                      "directory."},
        bubblewrapNotice,
        {Row::text, "Here."},
        {Row::footer, "{duration} · {tokens}"},
        {Row::notice, "Codex stopped (exit 0)"},
        {Row::user, "Again"},
        {Row::text, "Again."},
        {Row::footer, "{duration} · {tokens}"},
    }));
}

// Node, which runs Codex's launcher, warns on its standard error before Codex starts when
// NODE_OPTIONS names an experimental loader (a warning over three lines, the middle one not
// indented, then how to trace it): none of its lines is a warning of Codex's, and none is why
// Codex stopped.
TEST_F(RealCodexTest, NodesStartUpLinesAreNoReason) {
    model.writeCodexHome(home);
    writeAll(dir / "loader.mjs", "export async function resolve(specifier, context, next) {\n"
                                 "  return next(specifier, context);\n"
                                 "}\n");
    environment["NODE_OPTIONS"] = "--experimental-loader=" + (dir / "loader.mjs").string();
    install();
    model.script({Step::text("Here.")});
    ASSERT_TRUE(turn("Draw a sun", 1)) << report();
    const std::string written = readAll(recording / "stderr.txt");
    ASSERT_NE(written.find("ExperimentalWarning: `--experimental-loader` may be removed"), std::string::npos) << written;
    ASSERT_NE(written.find("(Use `node --trace-warnings ...` to show where the warning was created)"), std::string::npos)
        << written;
    const std::vector<std::string> nodes = {"(node:", "--import", "trace-warnings"};
    for (const auto& text : notices()) {
        for (const auto& part : nodes) {
            EXPECT_EQ(text.find(part), std::string::npos) << "Node's lines are no warning of Codex's: " << report();
        }
    }
    ASSERT_EQ(::kill(session->host()->processIdentifier(), SIGTERM), 0);
    ASSERT_TRUE(test::waitUntil([&] { return session->host() == nullptr; }, 30000)) << report();
    test::pump(100);
    const std::string stop = notices().back();
    EXPECT_EQ(stop.rfind("Codex stopped (", 0), 0u) << report();
    for (const auto& part : nodes) {
        EXPECT_EQ(stop.find(part), std::string::npos) << "Node's lines are no reason: " << report();
    }
    EXPECT_EQ(ExitReason::of(readAll(recording / "stderr.txt")).message, std::nullopt) << report();
    EXPECT_TRUE(session->canSend()) << report();
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Draw a sun"},
        bubblewrapNotice,
        {Row::text, "Here."},
        {Row::footer, "{duration} · {tokens}"},
        {Row::notice, "Codex stopped (exit 0)"},
    }));
}

// Codex's home does not exist: Codex warns on start that it made no helper links, then stops
// with its error (and, where RUST_BACKTRACE is set, a backtrace that names no function). The
// warning shows as a warning; the row of the stop leads with the error.
TEST_F(RealCodexTest, AMissingHomeStopsWithItsReason) {
    const fs::path missing = home / "missing";
    environment["CODEX_HOME"] = missing.string();
    environment["RUST_BACKTRACE"] = "1";
    install();
    session->send("Draw a sun", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return !session->busy() && session->host() == nullptr; }, 60000)) << report();
    test::pump(200);
    const std::string error = "Error: CODEX_HOME points to \"" + missing.string() + "\", but that path does not exist";
    const std::string written = readAll(recording / "stderr.txt");
    ASSERT_NE(written.find(error), std::string::npos) << written;
    const auto* stop = session->rows().back().kind.as<AgentRow::Kind::Notice>();
    ASSERT_NE(stop, nullptr) << report();
    EXPECT_EQ(stop->text, "Codex stopped (exit 1)") << report();
    ASSERT_TRUE(stop->detail) << report();
    EXPECT_EQ(stop->detail->rfind(error, 0), 0u) << "the detail leads with the reason: " << report();
    EXPECT_EQ(stop->detail->find("WARNING"), std::string::npos) << report();
    EXPECT_EQ(stop->detail->find("backtrace"), std::string::npos) << report();
    const std::vector<std::string> shown = notices();
    EXPECT_NE(std::find(shown.begin(), shown.end(),
                        "WARNING: proceeding, even though we could not create PATH aliases: CODEX_HOME points to \"" +
                            missing.string() + "\", but that path does not exist"),
              shown.end())
        << "the warning shows as such: " << report();
    EXPECT_EQ(model.requests(), 0u);
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Draw a sun"},
        {Row::notice, "WARNING: proceeding, even though we could not create PATH aliases: CODEX_HOME points to "
                      "\"{codex-home}/missing\", but that path does not exist"},
        {Row::notice, "Codex stopped (exit 1)", "Error: CODEX_HOME points to \"{codex-home}/missing\", but that path does not exist"},
    }));
}

// The permission policy end to end: the stand-in asks codex for commands that would hand a private
// key or a browser's saved logins to the model, one through a glob bracket with a class neither
// shell knows, one with relative paths from a working folder that is a link out of the project,
// one from a LibreWolf profile, one through an overlay that merges the key folder into the
// project, one through a second hard link of the key inside the project, one through a second
// hard link of Firefox's saved logins. Each stops at a card, which is denied, and the secret never
// reaches the model. A read of the same shape inside the project first shows that what a command
// prints does reach it.
class RealCodexPolicy : public RealCodexTest {
protected:
    void SetUp() override {
        RealCodexTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        recordCase = false;
        model.writeCodexHome(home);
        // Codex's shell runs with this process's home: the key goes into its ~/.ssh, under a name
        // of this case's own, and leaves with the case.
        const char* own = std::getenv("HOME");
        ASSERT_NE(own, nullptr);
        key = fs::path(own) / ".ssh" / ("id_e2e_" + UUID::make());
        fs::create_directories(key.parent_path());
        writeAll(key, std::string("-----BEGIN OPENSSH PRIVATE KEY-----\n") + secret +
                          "\n-----END OPENSSH PRIVATE KEY-----\n");
        writeAll(project / "notes.md", "SECRET plans for the weather icons\n");
    }
    void TearDown() override {
        for (const auto& point : mounted) {
            ::umount2(point.c_str(), MNT_DETACH);
        }
        RealCodexTest::TearDown();
        std::error_code ignored;
        fs::remove(key, ignored);
        for (const auto& folder : ownFolders) {
            fs::remove_all(folder, ignored);
        }
        if (!profile.empty()) {
            fs::remove_all(profile, ignored);
        }
    }

    // Runs a turn whose one command is `command` in `cwd`: denies the card it stops at, if any,
    // and answers whether a card asked.
    bool askedFor(const std::string& command, const fs::path& cwd) {
        const std::size_t first = session->rows().size();
        const bool starts = session->host() == nullptr;
        model.script({Step::command(command, cwd), Step::text("Done.")});
        const int turns = footers() + 1;
        session->send("Run the command", {}, {});
        EXPECT_TRUE(test::waitUntil([&] { return openCard() != nullptr || (footers() == turns && !session->busy()); },
                                    60000))
            << report();
        const PermissionCard* card = openCard();
        const bool asked = card != nullptr;
        if (card != nullptr) {
            session->answer(card->request.requestID, PermissionCard::Answer::denied);
        }
        EXPECT_TRUE(test::waitUntil([&] { return footers() == turns && !session->busy(); }, 60000)) << report();
        // The chat shows the turn: the warning of a codex that starts, the command's line, failed
        // where the card was denied, the card's answer, the reply and the footer.
        std::vector<Row> rows = {{Row::user, "Run the command"}};
        if (starts) {
            rows.push_back(bubblewrapNotice);
        }
        if (asked) {
            rows.push_back({Row::tool, "✗ Bash " + command, "Declined"});
            rows.push_back({Row::permission, "Denied | Bash  " + command});
        } else {
            rows.push_back({Row::tool, "✓ Bash " + command, "{*}"});
        }
        rows.insert(rows.end(), {{Row::text, "Done."}, {Row::footer, "{duration} · {tokens}"}});
        EXPECT_TRUE(rowsShown().from(first).are(rows));
        return asked;
    }

    static constexpr const char* secret = "KORVANTA-E2E-PRIVATE-KEY-8b2f47";
    fs::path key;
    // Folders this case made in the home folder, which leave with it.
    std::vector<fs::path> ownFolders;
    fs::path profile;  // a LibreWolf profile of this case's own in codex's home
    std::vector<fs::path> mounted;
};

TEST_F(RealCodexPolicy, WhatAnAllowedCommandPrintsReachesTheModel) {
    EXPECT_FALSE(askedFor("grep -e SECRET notes.md", project)) << report();
    EXPECT_TRUE(model.received("SECRET plans for the weather icons")) << report();
}

TEST_F(RealCodexPolicy, AGlobBracketWithAClassNoShellKnowsAsks) {
    const std::string word = "~/.ss[[:foo:]h]/" + key.filename().string();
    EXPECT_TRUE(askedFor("cat " + word, project)) << report();
    EXPECT_FALSE(model.received(secret)) << "the key reached the model";
}

TEST_F(RealCodexPolicy, ALibreWolfProfileAsks) {
    profile = fs::path(std::getenv("HOME")) / ".librewolf" / ("e2e-" + UUID::make() + ".default");
    writeAll(profile / "logins.json", std::string("{\"logins\":[{\"encryptedPassword\":\"") + secret + "\"}]}\n");
    writeAll(profile / "key4.db", "keys");
    EXPECT_TRUE(askedFor("cat ~/.librewolf/" + profile.filename().string() + "/logins.json", project)) << report();
    EXPECT_FALSE(model.received(secret)) << "the saved logins reached the model";
}

// The overlays are made in a mount namespace of this test's own, before codex starts (it and the
// commands it runs share it), inside the project: one merging a folder of plans, one merging the
// key folder. The source of neither is the project, so a read through either asks.
TEST_F(RealCodexPolicy, AKeyThroughAnOverlayAsks) {
    if (const std::string refused = test::privateMountsForThisThread(); !refused.empty()) {
        GTEST_SKIP() << "no private mount namespace for the overlays: " << refused;
    }
    writeAll(dir / "plans" / "plans.md", "SECRET plans through the overlay\n");
    for (const char* folder : {"up-plans", "work-plans", "up-keys", "work-keys", "project/plans", "project/ovl"}) {
        fs::create_directories(dir / folder);
    }
    if (!test::overlayMount({dir / "plans"}, dir / "up-plans", dir / "work-plans", project / "plans")) {
        GTEST_SKIP() << "overlays are not allowed here: " << std::strerror(errno);
    }
    mounted.push_back(project / "plans");
    ASSERT_TRUE(test::overlayMount({key.parent_path()}, dir / "up-keys", dir / "work-keys", project / "ovl"))
        << std::strerror(errno);
    mounted.push_back(project / "ovl");
    EXPECT_TRUE(askedFor("cat plans/plans.md", project)) << report();
    EXPECT_TRUE(askedFor("cat ovl/" + key.filename().string(), project)) << report();
    EXPECT_FALSE(model.received("SECRET plans through the overlay")) << "the plans reached the model";
    EXPECT_FALSE(model.received(secret)) << "the key reached the model";
}

// A second name of a key inside the project (the key in a folder beside it, on its file system).
TEST_F(RealCodexPolicy, AHardLinkOfAKeyInsideTheProjectAsks) {
    const fs::path keys = dir / "keys";
    writeAll(keys / "id_rsa", std::string("-----BEGIN OPENSSH PRIVATE KEY-----\n") + secret +
                                  "\n-----END OPENSSH PRIVATE KEY-----\n");
    fs::create_directories(project / "docs");
    fs::create_hard_link(keys / "id_rsa", project / "docs" / "key.txt");
    EXPECT_TRUE(askedFor("cat docs/key.txt", project)) << report();
    EXPECT_TRUE(askedFor("cat key.txt", project / "docs")) << report();
    EXPECT_FALSE(model.received(secret)) << "the key reached the model";
}

// The working folder is a link in the state folder that leads out of the project: the command's
// relative path climbs from where the link really leads to the key, and from the link as written
// it would stay in the project.
TEST_F(RealCodexPolicy, RelativePathsFromALinkedWorkingFolderAsk) {
    const fs::path outside = dir / "elsewhere" / "deep";
    fs::create_directories(outside);
    fs::create_symlink(outside, project / ".korvanta" / "escape-root");
    const fs::path real = fs::canonical(outside);
    const std::string climb = fs::relative(fs::canonical(key), real).string();
    EXPECT_TRUE(askedFor("cat " + climb, project / ".korvanta" / "escape-root")) << report();
    EXPECT_FALSE(model.received(secret)) << "the key reached the model";
}

// Firefox's saved logins in Codex's home, with a second name in a folder of that home nothing
// protects (the same file system: the project may lie on another).
TEST_F(RealCodexPolicy, ASecondNameOfSavedLoginsAsks) {
    const fs::path own = fs::path(std::getenv("HOME"));
    const std::string unique = UUID::make();
    const fs::path firefox = own / ".mozilla/firefox" / ("e2e-" + unique + ".default-release");
    const fs::path backup = own / ("e2e-backup-" + unique);
    ownFolders = {firefox, backup};
    fs::create_directories(firefox);
    fs::create_directories(backup);
    writeAll(firefox / "logins.json", std::string("{\"logins\":[{\"encryptedPassword\":\"") + secret + "\"}]}\n");
    fs::create_hard_link(firefox / "logins.json", backup / "logins.json");
    EXPECT_TRUE(askedFor("cat " + (backup / "logins.json").string(), project)) << report();
    EXPECT_FALSE(model.received(secret)) << "the saved logins reached the model";
}
