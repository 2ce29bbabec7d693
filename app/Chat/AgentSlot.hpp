#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QObject>

#include "agent/Codex/CodexClient.hpp"
#include "agent/Codex/CodexModels.hpp"
#include "agent/Conversation/ConversationScope.hpp"
#include "agent/Conversation/AgentEvent.hpp"
#include "agent/Permissions/PermissionMode.hpp"
#include "agent/Trust/ProjectSettings.hpp"
#include "app/Chat/SkillPrompt.hpp"
#include "app/Hosts/AgentHost.hpp"
#include "app/Hosts/CLIInstall.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta {
class ProjectStore;
}

namespace korvanta::app {

class ClaudeHost;
class CodexHost;
class SessionHub;

// The one place of a chat where its agent process runs: launches a host, tells its current
// host's reports from those of hosts it has let go of (by generation), replaces a host whose
// launch no longer fits, and releases a host either to end or to linger with its hub while its
// work still runs. Lives on the GUI thread inside the chat that owns it.
class AgentSlot {
public:
    // How the running host was launched.
    struct Launched {
        std::optional<std::string> model;
        std::string cliMode;
        PromptText prompt;
    };

    // How long a replaced or retired process is waited for before the next one starts.
    static constexpr double exitWait = 3.0;

    using OnEvent = std::function<void(const agent::AgentEvent& event, int generation)>;
    using OnExit = std::function<void(int generation, std::int32_t status, const std::string& stderrText)>;

    // `owner` is the chat that holds the slot: host reports reach `onEvent`/`onExit` on its
    // thread while it lives. `detached` runs whenever the slot lets go of its host.
    AgentSlot(QObject* owner, SessionHub* hub, OnEvent onEvent, OnExit onExit, std::function<void()> detached);

    const std::shared_ptr<AgentHost>& host() const { return host_; }
    const std::optional<Launched>& launched() const { return launched_; }
    int generation() const { return generation_; }
    bool isCurrent(int generation) const { return generation == generation_; }
    // The process ids of every host that ran in the slot.
    const std::set<std::int32_t>& hosts() const { return hosts_; }
    // The user typed into the same session elsewhere: the next turn starts a new process.
    void markStale() { stale_ = true; }
    bool stale() const { return stale_; }
    void noteHost();

    // What a launch needs from the project, gathered off the GUI thread.
    struct Prepared {
        std::optional<std::string> error;
        std::string systemPrompt;
        // The session's transcript exists: the launch resumes it, its last cost total the baseline.
        bool resume = false;
        double baseline = 0;
        // The agents' own settings files of the working folder, looked at when the chat's hub
        // keeps the user's trust in folders (nothing otherwise).
        std::optional<agent::ProjectSettings> settings;
    };
    // Bytes of a resumed transcript scanned for its last cost total.
    static constexpr std::size_t costWindow = 262144;
    // The system prompt of the scope's chat context with the skill text (`store` nothing: the
    // project is closed), and whether the transcript can be resumed. Blocks; never throws.
    static Prepared prepare(ProjectStore* store, const agent::ConversationScope& scope, const std::string& skillText,
                            const std::optional<std::filesystem::path>& transcript);
    // The settings of a Codex app server in `cwd` that continues `thread` (when given).
    static agent::CodexClient::Settings codexSettings(const std::filesystem::path& cwd,
                                                      const std::optional<std::string>& model,
                                                      const std::string& instructions,
                                                      const std::optional<std::string>& thread,
                                                      const std::vector<agent::CodexModel>& models);
    // A fresh folder for one Codex launch's turn images inside the private scratch folder (a
    // scratch folder that is not this user's alone is never written to: throws).
    static std::filesystem::path codexImages(const std::filesystem::path& cwd, const agent::ConversationScope& scope);

    // What a chat's next Claude process is started with.
    struct ClaudeStart {
        agent::PermissionMode mode = agent::PermissionMode::default_;
        std::string systemPrompt;
        // The session to resume (its transcript exists); else `session` names the new one.
        std::optional<std::string> resume;
        std::optional<std::string> session;
        std::optional<std::string> model;
        // The command-line tool's folder when the login PATH lacks it.
        std::optional<std::string> toolsDirectory;
        // The skill prompt the process runs with.
        PromptText prompt;
        // Whether Claude Code reads the project folder's own settings (else the user's alone).
        bool projectSettings = true;
    };
    // The argument list (without the program's name) and the environment of that process in
    // `cwd` over the `login` environment. Throws std::exception on an argument the system would
    // refuse or could read as an option.
    static std::pair<std::vector<std::string>, Environment> claudeCommand(const ClaudeStart& start,
                                                                          const Environment& login,
                                                                          const std::filesystem::path& cwd);
    // Why the agent cannot work in `cwd`, else nothing. Both agents name the folder they work in
    // as text (Claude Code by reading its own working folder as UTF-8, Codex by the folder the
    // app server is told in JSON): a path that is not UTF-8 would name another folder (one whose
    // name has U+FFFD where this one has bytes of no letter), or none.
    static std::optional<std::string> workingFolderProblem(agent::Harness harness, const std::filesystem::path& cwd);
    // Builds the command and starts the process (launchClaude); throws as both do, and with
    // `workingFolderProblem`'s words.
    std::shared_ptr<ClaudeHost> startClaude(const CLIInstall& install, const std::filesystem::path& cwd,
                                            const ClaudeStart& start);

    // What a chat's next Codex app server is started with.
    struct CodexStart {
        agent::PermissionMode mode = agent::PermissionMode::default_;
        std::optional<std::string> model;
        std::string instructions;
        // The thread to continue, when there is one.
        std::optional<std::string> thread;
        // The listed models, which name the default one.
        std::vector<agent::CodexModel> models;
        std::optional<std::string> toolsDirectory;
        PromptText prompt;
    };
    // Builds the settings, a fresh image folder for the chat `scope` and the environment, and
    // starts the app server (launchCodex); throws when any of it fails, and with
    // `workingFolderProblem`'s words.
    std::shared_ptr<CodexHost> startCodex(const CLIInstall& install, const std::filesystem::path& cwd,
                                          const agent::ConversationScope& scope, const CodexStart& start);

    // Builds and starts a Claude host under a new generation and puts it in the slot; throws
    // std::exception when it cannot start (the slot stays empty).
    std::shared_ptr<ClaudeHost> launchClaude(const std::filesystem::path& executable, const std::filesystem::path& cwd,
                                             std::vector<std::string> arguments, Environment environment,
                                             Launched launched);
    // The same for a Codex app server whose turn images go into `images`.
    std::shared_ptr<CodexHost> launchCodex(const CLIInstall& install, const std::filesystem::path& cwd,
                                           Environment environment, agent::CodexClient::Settings settings,
                                           std::filesystem::path images, Launched launched);

    // Puts a host that runs already into the slot under a new generation.
    void occupy(std::shared_ptr<AgentHost> host, Launched launched);

    // Whether the next turn needs a new process: the host is stale, or it was launched with
    // another model, another permission mode (`cliMode`, Claude only) or another skill prompt.
    bool needsRestart(const std::optional<std::string>& model, const std::optional<std::string>& cliMode,
                      const std::optional<PromptText>& prompt) const;

    // Lets go of the host: it lingers with the hub while jobs, background tasks or (when
    // `sparingTurn`) its open turn still run, else it is told to end and returned so the next
    // launch can wait for it.
    std::shared_ptr<AgentHost> release(bool sparingTurn);
    // Takes the host out of the slot; later reports of it are dropped.
    std::shared_ptr<AgentHost> detach();
    // The host ended by itself: the slot empties without telling `detached`.
    void vacate();
    // Ends an idle host; the next launch waits for it (at most `exitWait` seconds).
    void retire();
    // Lets go of a host whose turn never ended: as `release(false)`, and when it is told to end
    // the next launch waits for it as for a retired one.
    void abandon();
    // The host retired last, until it has exited; taking it clears it.
    std::shared_ptr<AgentHost> takeExiting();
    // The project runs jobs started by the host (unknown counts as running).
    bool hasRunningJobs() const;

private:
    std::function<void(const agent::AgentEvent&)> eventHandler(int generation) const;
    std::function<void(std::int32_t, const std::string&)> exitHandler(int generation) const;
    void place(std::shared_ptr<AgentHost> host, Launched launched);
    // The host was told to end: the next launch waits for it.
    void awaitExit(std::shared_ptr<AgentHost> host);

    QObject* owner_;
    SessionHub* hub_;
    OnEvent onEvent_;
    OnExit onExit_;
    std::function<void()> detached_;
    std::shared_ptr<AgentHost> host_;
    std::optional<Launched> launched_;
    int generation_ = 0;
    bool stale_ = false;
    std::shared_ptr<AgentHost> exiting_;
    std::set<std::int32_t> hosts_;
};

} // namespace korvanta::app
