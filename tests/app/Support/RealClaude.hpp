#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "MessagesStandIn.hpp"
#include "TestSupport.hpp"
#include "app/Chat/AgentSession.hpp"
#include "core/Base/Environment.hpp"
#include "core/Process/Subprocess.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/FakeHub.hpp"
#include "tests/app/Support/ShownRows.hpp"

namespace korvanta::test {

using app::AgentRow;
using app::CLIInstall;
using app::TurnFooter;

// The pinned Claude Code that scripts/setup installs: $KORVANTA_AGENTS_DIR/node_modules/.bin/claude,
// else build/agents of the source tree. Nothing when it is not there.
inline std::optional<std::filesystem::path> installedClaude() {
    std::filesystem::path agents;
    if (const char* moved = std::getenv("KORVANTA_AGENTS_DIR"); moved != nullptr && *moved != '\0') {
        agents = moved;
    } else {
        agents = std::filesystem::path(KORVANTA_TEST_SOURCE_DIR).parent_path() / "build" / "agents";
    }
    const std::filesystem::path claude = agents / "node_modules" / ".bin" / "claude";
    return ::access(claude.c_str(), X_OK) == 0 ? std::optional(claude) : std::nullopt;
}

// What the tests of a recorded case write, in the form the fixtures keep it: this run's folders,
// session and ids, times and durations made placeholders, and the pause before a retry without
// the random part Claude Code adds to it, so that a re-recording differs only where the tool does.
class RecordedText {
public:
    RecordedText(std::filesystem::path dir, std::string session) : dir_(std::move(dir)), session_(std::move(session)) {}

    std::string normal(const std::string& line) {
        const std::string text = plain(line);
        static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
        std::string out;
        auto begin = std::sregex_iterator(text.begin(), text.end(), uuid);
        std::size_t at = 0;
        for (auto match = begin; match != std::sregex_iterator(); ++match) {
            out += text.substr(at, static_cast<std::size_t>(match->position()) - at);
            auto [found, fresh] = ids_.emplace(match->str(), "{uuid-" + std::to_string(ids_.size() + 1) + "}");
            out += found->second;
            at = static_cast<std::size_t>(match->position() + match->length());
        }
        return out + text.substr(at);
    }

    // The text with everything made placeholders but the ids.
    std::string plain(std::string text) const {
        replaceAll(text, dir_.string(), "{dir}");
        std::string mangled = dir_.string();
        for (char& c : mangled) {
            c = (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '-';
        }
        replaceAll(text, mangled, "{dir-mangled}");
        if (!session_.empty()) {
            replaceAll(text, session_, "{session}");
        }
        static const std::regex time("\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z\"");
        // Every duration and moment ("..._ms", "...Ms", "...Duration...", "startTime") but the pause
        // before a retry, which the tool reports and the chat shows (see withoutJitter).
        static const std::regex durations(
            "\"((?!retry_delay_ms\")[A-Za-z_]*(_ms|Ms|Duration[A-Za-z]*|duration)|startTime)\":[0-9.]+");
        static const std::regex socket("\"messaging_socket_path\":\"[^\"]*\"");
        text = std::regex_replace(text, time, "\"{time}\"");
        text = std::regex_replace(text, socket, "\"messaging_socket_path\":\"{socket}\"");
        text = std::regex_replace(text, durations, "\"$1\":0");
        return withoutJitter(text);
    }

    // Claude Code pauses 500 ms before its first retry, twice as long before each next one, and
    // adds a random part of up to a quarter: each "retry_delay_ms" becomes its pause without that
    // part (the largest 500 ms doubled that it reaches). Shorter pauses stay as they are.
    static std::string withoutJitter(const std::string& text) {
        static const std::regex delay("\"retry_delay_ms\":([0-9]+)");
        std::string out;
        std::size_t at = 0;
        for (auto match = std::sregex_iterator(text.begin(), text.end(), delay); match != std::sregex_iterator();
             ++match) {
            out += text.substr(at, static_cast<std::size_t>(match->position()) - at);
            const std::string digits = (*match)[1].str();
            std::string value = digits;
            if (digits.size() < 12) {
                const long long milliseconds = std::stoll(digits);
                if (milliseconds >= 500) {
                    long long base = 500;
                    while (base * 2 <= milliseconds) {
                        base *= 2;
                    }
                    value = std::to_string(base);
                }
            }
            out += "\"retry_delay_ms\":" + value;
            at = static_cast<std::size_t>(match->position() + match->length());
        }
        return out + text.substr(at);
    }

    // The lines of a session's transcript in an order that does not hang on timing. Claude Code
    // appends its bookkeeping lines (a line without a "uuid" that is no queue line: the tools used,
    // a call started, the cost so far, the mode) as it gets to them, before or after the messages
    // they follow and some more than once. The messages and queue lines keep the order they were
    // written in; each different bookkeeping line follows them once, by type, in the order of
    // their first writing. The "last-prompt" lines, which name whichever message was last when
    // they were written, are left out. Lines are told apart by their text with this run's values
    // made placeholders.
    std::vector<std::string> settledTranscript(const std::vector<std::string>& lines) const {
        std::vector<std::string> out;
        std::map<std::string, std::vector<std::string>> bookkeeping;
        for (const auto& line : lines) {
            const auto value = nlohmann::json::parse(line, nullptr, false);
            const std::string type = value.is_object() ? value.value("type", "") : std::string();
            if (!value.is_object() || value.contains("uuid") || type == "queue-operation") {
                out.push_back(line);
            } else if (type != "last-prompt") {
                auto& kept = bookkeeping[type];
                const std::string key = plain(line);
                if (std::none_of(kept.begin(), kept.end(), [&](const std::string& other) { return plain(other) == key; })) {
                    kept.push_back(line);
                }
            }
        }
        for (const auto& [type, kept] : bookkeeping) {
            out.insert(out.end(), kept.begin(), kept.end());
        }
        return out;
    }

private:
    static void replaceAll(std::string& text, const std::string& from, const std::string& to) {
        if (from.empty()) {
            return;
        }
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }

    std::filesystem::path dir_;
    std::string session_;
    std::map<std::string, std::string> ids_;
};

// A chat of a set whose agent is the real Claude Code, run by the product's own engine and host
// against `model`, a loopback stand-in of the Messages API. Claude Code's home and configuration
// folders are this test's own; its standard output and error pass through a small wrapper that
// keeps a copy of them, which the recording (KORVANTA_RECORD_DIR set, see scripts/record-agents)
// writes to tests/fixtures/recorded/claude/<case> with the session's transcript.
class RealClaudeChatTest : public ::testing::Test {
protected:
    void SetUp() override {
        claude = installedClaude();
        ASSERT_TRUE(claude.has_value())
            << "The real-agent tests need the pinned Claude Code: run scripts/setup (it installs it into build/agents), "
               "or point KORVANTA_AGENTS_DIR at a folder where it is installed.";
        std::filesystem::create_directories(project / ".korvanta/sets");
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(taps);
        std::filesystem::create_directories(bin);
        // The wrapper is the program the chat runs: the real tool, with copies of what it writes.
        writeFile(bin / "claude", "#!/bin/bash\n"
                                  "exec > >(exec tee -a '" + (taps / "stdout").string() + "') 2> >(exec tee -a '" +
                                      (taps / "stderr").string() + "' >&2)\n"
                                      "exec '" + claude->string() + "' \"$@\"\n");
        ::chmod((bin / "claude").c_str(), 0755);
        hub = std::make_unique<FakeHub>(project);
        setID = hub->store().createSet("Weather").id;
        session = std::make_unique<AgentSession>(hub.get(), agent::ConversationScope::set(setID));
        session->setInstall(app::CLIInstall{bin / "claude", login()});
        session->setStatus(AgentSession::Status::ready);
    }

    void TearDown() override {
        if (auto host = session ? session->host() : nullptr) {
            host->terminate();
            waitUntil([&] { return !host->isRunning(); });
        }
        if (session && !HasFailure()) {
            record();
        }
    }

    // The login environment the chat's agent gets: this test's home and configuration folders,
    // the stand-in as its service with a made-up key, no updates or other traffic.
    Environment login() const {
        Environment environment = currentEnvironment();
        environment["HOME"] = home.string();
        environment["CLAUDE_CONFIG_DIR"] = configValue;
        environment["PATH"] = bin.string() + ":/usr/bin:/bin";
        environment["ANTHROPIC_BASE_URL"] = model.baseURL();
        environment["ANTHROPIC_API_KEY"] = apiKey;
        environment["DISABLE_AUTOUPDATER"] = "1";
        environment["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = "1";
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            environment.erase(name);
        }
        return environment;
    }
    // A chat of the set that opens the stored session `id` the way the application opens a chat:
    // shown, it reads the set's stored session and finds Claude Code through a login shell whose
    // environment is `login()`'s, then reads the session's transcript.
    std::unique_ptr<AgentSession> reopened(const std::string& id) {
        if (!locator) {
            std::string shell = "#!/bin/sh\nfor last; do :; done\n";
            const Environment environment = login();
            for (const char* name : {"HOME", "CLAUDE_CONFIG_DIR", "PATH", "ANTHROPIC_BASE_URL", "ANTHROPIC_API_KEY",
                                     "DISABLE_AUTOUPDATER", "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"}) {
                shell += std::string(name) + "='" + environment.at(name) + "'\nexport " + name + "\n";
            }
            writeFile(dir / "shell", shell + "exec /bin/sh -c \"$last\"\n");
            ::chmod((dir / "shell").c_str(), 0755);
            locator = std::make_unique<app::CLILocator>(
                app::CLILocator::Options{{{"SHELL", (dir / "shell").string()}, {"HOME", home.string()}}, home, 10});
            hub->locatorOverride = locator.get();
        }
        hub->store().setChat(setID, "claude", id);
        auto chat = std::make_unique<AgentSession>(hub.get(), agent::ConversationScope::set(setID), false);
        chat->show();
        EXPECT_TRUE(waitUntil([&] {
            return chat->settled() && chat->status() == AgentSession::Status::ready && !chat->loadingHistory() &&
                   !chat->reading() && chat->historyLoaded();
        }, 30000));
        return chat;
    }

    // Restarts the chat's agent with a changed login environment.
    void relaunch(const std::function<void(Environment&)>& change) {
        Environment environment = login();
        change(environment);
        session->setInstall(app::CLIInstall{bin / "claude", environment});
        session->markHostStale();
    }

    bool waitIdle(int milliseconds = 60000) {
        return waitUntil([&] { return !session->busy() && !session->starting(); }, milliseconds);
    }
    // Sends `text` and waits for the turn to end.
    bool turn(const std::string& text) {
        session->send(text, {}, {});
        return waitUntil([&] { return session->busy() || !session->starting(); }, 30000) && waitIdle();
    }

    template <class Kind>
    std::vector<const Kind*> rowsOf() const {
        std::vector<const Kind*> out;
        for (const auto& row : session->rows()) {
            if (const auto* kind = row.kind.template as<Kind>()) {
                out.push_back(kind);
            }
        }
        return out;
    }
    std::vector<std::string> replies() const {
        std::vector<std::string> out;
        for (const auto* text : rowsOf<AgentRow::Kind::Text>()) {
            out.push_back(text->text);
        }
        return out;
    }
    std::vector<std::string> notices() const {
        std::vector<std::string> out;
        for (const auto* notice : rowsOf<AgentRow::Kind::Notice>()) {
            out.push_back(notice->text);
        }
        return out;
    }
    // Watches the chat's notice rows from now on: `shownNotices` gets each text and detail a
    // notice row takes (a row that comes, or one whose text changes), in order, and
    // `mostNotices` the most notice rows shown at once.
    void watchNotices() {
        QObject::connect(session.get(), &AgentSession::rowsChanged, session.get(), [this] {
            std::map<std::string, std::string> now;
            for (const auto& row : session->rows()) {
                if (const auto* notice = row.kind.template as<AgentRow::Kind::Notice>()) {
                    const std::string seen = notice->text + "\n" + notice->detail.value_or("");
                    now[row.id()] = seen;
                    if (auto before = noticeRows.find(row.id()); before == noticeRows.end() || before->second != seen) {
                        shownNotices.push_back({notice->text, notice->detail});
                    }
                }
            }
            mostNotices = std::max(mostNotices, now.size());
            noticeRows = std::move(now);
        });
    }
    struct ShownNotice {
        std::string text;
        std::optional<std::string> detail;
    };
    std::vector<ShownNotice> shownNotices;
    std::size_t mostNotices = 0;
    std::map<std::string, std::string> noticeRows;

    // The lines of a subtype the tool wrote on its standard output so far, parsed.
    std::vector<nlohmann::json> writtenLines(const std::string& type, const std::string& subtype = {}) const {
        std::vector<nlohmann::json> out;
        const std::filesystem::path file = taps / "stdout";
        if (!std::filesystem::exists(file)) {
            return out;
        }
        for (const auto& line : lines(readFile(file))) {
            auto value = nlohmann::json::parse(line, nullptr, false);
            if (value.is_object() && value.value("type", "") == type &&
                (subtype.empty() || value.value("subtype", "") == subtype)) {
                out.push_back(std::move(value));
            }
        }
        return out;
    }

    // The chat's rows as its row model shows them, this run's folders as {project}, {home},
    // {config} (Claude Code's configuration folder) and {dir} (the test's own folder).
    ShownRows rowsShown() const {
        return ShownRows(session->rowModel())
            .name(project.string(), "{project}")
            .name(home.string(), "{home}")
            .name(config.string(), "{config}")
            .name(dir.path().string(), "{dir}");
    }

    const app::TurnFooter* lastFooter() const {
        auto footers = rowsOf<app::TurnFooter>();
        return footers.empty() ? nullptr : footers.back();
    }
    // The open permission card, once one shows.
    const app::PermissionCard* waitForCard() {
        const app::PermissionCard* open = nullptr;
        waitUntil([&] {
            for (const auto* card : rowsOf<app::PermissionCard>()) {
                if (card->answer == std::nullopt) {
                    open = card;
                }
            }
            return open != nullptr || !session->busy();
        });
        return open;
    }

    // The skills the real Claude Code, run on its own screen (`claude -p`) in the project with
    // `environment`, lists in its first line (the stand-in answers with the script's next reply).
    std::vector<std::string> listedSkills(const Environment& environment) {
        Subprocess::SpawnOptions options;
        options.workingDirectory = project;
        const Subprocess::Output own = Subprocess::run(
            *claude, {"-p", "Which skills do you have?", "--output-format", "stream-json", "--verbose"}, environment,
            120, options);
        EXPECT_EQ(own.status, 0) << own.stderr_;
        for (const auto& text : lines(own.stdout_)) {
            const auto event = nlohmann::json::parse(text, nullptr, false);
            if (event.is_object() && event.value("subtype", "") == "init" && event.contains("skills")) {
                return event["skills"].get<std::vector<std::string>>();
            }
        }
        ADD_FAILURE() << "no init line with the skills: " << own.stdout_.substr(0, 2000);
        return {};
    }

    // The case's name in the fixtures: the test's name.
    std::string caseName() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    // With KORVANTA_RECORD_DIR set: the tool's output, standard error and the session's transcript
    // (without its copies of the requests sent, which hold this machine's details), made normal.
    void record() {
        const char* target = std::getenv("KORVANTA_RECORD_DIR");
        if (target == nullptr || *target == '\0' || !recording) {
            return;
        }
        const std::filesystem::path folder = std::filesystem::path(target) / "claude" / caseName();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        RecordedText normal(dir.path(), session->sessionID().value_or(""));
        const auto keep = [&](const std::filesystem::path& from, const std::string& name, bool transcript) {
            if (!std::filesystem::exists(from)) {
                return;
            }
            std::vector<std::string> chosen;
            for (const auto& line : lines(readFile(from))) {
                if (line.empty() || (transcript && (line.find(R"("type":"api-request)") != std::string::npos ||
                                                    line.find(R"("type":"attachment")") != std::string::npos))) {
                    continue;
                }
                chosen.push_back(line);
            }
            if (transcript) {
                chosen = normal.settledTranscript(chosen);
            }
            std::string kept;
            for (const auto& line : chosen) {
                kept += normal.normal(line) + "\n";
            }
            if (!kept.empty()) {
                writeFile(folder / name, kept);
            }
        };
        keep(taps / "stdout", "stdout.jsonl", false);
        keep(taps / "stderr", "stderr.txt", false);
        if (auto file = session->transcriptFile()) {
            keep(*file, "transcript.jsonl", true);
        }
        writeFile(folder / "recorded.txt",
                  "Recorded by scripts/record-agents from " + version() + ", test RealClaudeChat." + caseName() +
                      ".\nThe transcript leaves out the tool's copies of its requests (api-request* and attachment "
                      "lines) and its last-prompt lines, and keeps each different bookkeeping line once, after the "
                      "messages, by type; {dir}, {session}, {uuid-N} and {time} stand for this run's folder, session, "
                      "ids and times, durations are 0, and the pause before a retry is without its random part.\n");
    }

    std::string version() const {
        const std::filesystem::path out = dir / "version";
        const std::string command = "'" + claude->string() + "' --version > '" + out.string() + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0 || !std::filesystem::exists(out)) {
            return "claude (version unknown)";
        }
        std::string text = readFile(out);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        return "claude " + text;
    }

    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
        return out;
    }

    static inline const std::string apiKey = "sk-ant-korvanta-lane-0000";

    AppFixture app;
    TempDir dir;
    std::optional<std::filesystem::path> claude;
    std::filesystem::path project = dir / "project";
    std::filesystem::path home = dir / "home";
    std::filesystem::path config = dir / "claude-config";
    // CLAUDE_CONFIG_DIR in the login environment: `config`, unless a case names another value
    // before SetUp.
    std::string configValue = config.string();
    std::filesystem::path taps = dir / "taps";
    std::filesystem::path bin = dir / "bin";
    MessagesStandIn model;
    // Whether the case keeps a recording (a case whose output says nothing new sets it false).
    bool recording = true;
    std::unique_ptr<app::CLILocator> locator;
    std::unique_ptr<FakeHub> hub;
    std::string setID;
    std::unique_ptr<AgentSession> session;
};

} // namespace korvanta::test
