#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include "agent/Conversation/ConversationScope.hpp"
#include "agent/Conversation/Harness.hpp"
#include "agent/Permissions/PermissionMode.hpp"
#include "app/Chat/SessionHub.hpp"
#include "app/Composer/SkillChoice.hpp"

namespace korvanta::app {

class AgentSession;
class CLILocator;
class CodexModelCatalog;
class CodexThreadCatalog;
class LingeringHosts;

// The chats of one project folder: one chat engine per conversation scope, made when the scope's
// chat is first needed. Decides when a chat's agent process may end: a chat that leaves the
// screen has its process retired a little later unless it still works, renders its process
// started still run, or it is back on screen; a chat spared that way is looked at again after a
// while. Keeps the working scopes, the project's permission mode and, through its owner, the
// preferred model of each agent. GUI thread only.
class ConversationHub : public QObject, public SessionHub {
    Q_OBJECT

public:
    struct Timing {
        // From leaving the screen (or the end of work off screen) to the retirement check.
        std::chrono::milliseconds retire{3000};
        // From a spared retirement to the next check.
        std::chrono::milliseconds recheck{5000};
    };

    // What the hub passes on to its chats but does not decide itself: the design skill, the
    // located korvanta tool, the agent-tool locator and the Codex model list. Members left empty
    // answer "not ready", nothing, the application's locator and the application's model list.
    struct Tools {
        std::function<LoadedSkill()> loadSkill;
        // The skill when it is at hand without running anything (nothing otherwise); a chat's
        // turn then goes on at once, and a miss loads off the GUI thread.
        std::function<std::optional<LoadedSkill>()> cachedSkill;
        std::function<std::optional<std::string>()> toolPath;
        std::function<std::optional<std::string>()> toolsDirectoryOffPath;
        CLILocator* locator = nullptr;
        CodexModelCatalog* models = nullptr;
        // The application's design-skill choice, read by the chats and changed through them.
        SkillChoice* skills = nullptr;
        // Opens the requirements sheet; sees to an agent's design skill before a chat starts it.
        std::function<void()> showRequirements;
        std::function<void(agent::Harness)> agentStarting;
        // The application's trust in project folders' own agent settings.
        FolderTrust* folderTrust = nullptr;
    };

    // `defaults` holds the stored permission mode and must outlive the hub; `lingering` is the
    // registry released hosts go to (the application's own when none is given).
    ConversationHub(std::shared_ptr<ProjectStore> store, QSettings& defaults);
    ConversationHub(std::shared_ptr<ProjectStore> store, QSettings& defaults, Tools tools, Timing timing,
                    LingeringHosts* lingering = nullptr, QObject* parent = nullptr);
    ~ConversationHub() override;

    using Scopes = std::unordered_set<agent::ConversationScope>;
    using Conversations = std::unordered_map<agent::ConversationScope, AgentSession*>;

    // The owner: the open project of the window that shows this folder. Setting another one
    // (not the same object): to nothing lets every chat's process retire; to an owner reads the
    // stored permission mode again. The owner sets nothing before it goes away; an owner that
    // is a QObject is also let go of when it is destroyed.
    void setHome(AgentHome* home);

    const std::shared_ptr<ProjectStore>& sharedStore() const { return store_; }
    const Conversations& conversations() const { return conversations_; }
    // The scope's chat engine, made (not started, not shown) when it has none yet.
    AgentSession& conversation(const agent::ConversationScope& scope);
    const Scopes& busyScopes() const { return busyScopes_; }
    const std::optional<agent::ConversationScope>& visible() const { return visible_; }
    bool retirementPending(const agent::ConversationScope& scope) const { return retirements_.contains(scope); }

    // The scope's chat comes on screen; the chat shown before leaves it. While the hub is held,
    // the chat only becomes the visible one and starts (looks up its agent, reads its history)
    // when the hold ends.
    void activate(const agent::ConversationScope& scope);
    // Held, no chat starts anything (no login shell, no agent lookup): the application holds
    // its hubs until its window is up.
    void hold();
    void release();
    bool held() const { return held_; }
    // The scope's chat leaves the screen; its process is retired after a while.
    void leaveScreen(const agent::ConversationScope& scope);

    // The number of chats that work (busy, an open turn or background tasks).
    int working() const;
    // No owner, and no chat has a process or is busy.
    bool isDrained() const;
    // Told when a retirement leaves the hub drained.
    std::function<void(ConversationHub&)> onDrained;

    void pickPermissionMode(agent::PermissionMode mode) override;
    // The preferred model of the agent, kept by the owner; nothing without an owner.
    std::optional<std::string> model(agent::Harness harness) const;
    void pickModel(const std::optional<std::string>& model, agent::Harness harness) override;
    SkillChoice* skills() override { return skills_; }

    // Ends every agent process of the hub (application quit); the chats remain.
    void endAll();
    // Removes the chats of the scopes the predicate accepts; with `sparingTurns`, chats in the
    // middle of a turn stay. A removed chat's process lingers while its renders or background
    // tasks run, and is terminated otherwise.
    void prune(bool sparingTurns, const std::function<bool(const agent::ConversationScope&)>& accepts);

    // SessionHub.
    ProjectStore& store() override { return *store_; }
    std::filesystem::path cwd() const override { return cwd_; }
    std::filesystem::path projectRoot() const override { return projectRoot_; }
    AgentHome* home() override { return home_; }
    AgentHome* home() const { return home_; }
    agent::PermissionMode permissionMode() const override { return permissionMode_; }
    void syncPermissionMode() override;
    std::optional<std::string> checkedModel(agent::Harness harness) const override { return model(harness); }
    LoadedSkill loadSkill() override;
    void loadSkill(QObject* receiver, SkillDone done) override;
    std::optional<std::string> toolPath() const override;
    std::optional<std::string> toolsDirectoryOffPath() const override;
    void busyChanged(AgentSession& session) override;
    void linger(std::shared_ptr<AgentHost> host) override;
    CLILocator& locator() override;
    // The one catalogue of Codex threads for the hub's folder.
    CodexThreadCatalog* codexThreads() override { return codexThreads_.get(); }
    CodexModelCatalog* codexModels() override;
    void showRequirements() override;
    void agentStarting(agent::Harness harness) override;
    FolderTrust* folderTrust() override { return tools_.folderTrust; }

signals:
    void busyScopesChanged();
    void permissionModeChanged();

private:
    struct Retirement {
        std::uint64_t id = 0;
        QTimer* timer = nullptr;
    };

    void homeLeft();
    void scheduleRetire(const agent::ConversationScope& scope, std::chrono::milliseconds delay);
    void cancelRetirement(const agent::ConversationScope& scope);
    void retirementDue(const agent::ConversationScope& scope, std::uint64_t id);
    void retirementHeld(const agent::ConversationScope& scope, std::uint64_t id, const QPointer<AgentSession>& engine,
                        bool rendersHold);
    bool isCurrent(const agent::ConversationScope& scope, std::uint64_t id) const;
    // Whether a live render job names the process as its host: the owner's answer when it has
    // one, else the job markers read off the GUI thread.
    void rendersHold(std::optional<std::int32_t> pid, std::function<void(bool)> done);
    void setPermissionMode(agent::PermissionMode mode);
    void clearReportedModels(agent::Harness harness);
    void setBusyScope(const agent::ConversationScope& scope, bool busy);
    // Tells `onDrained` (queued, so that it may release the hub) when the hub is drained.
    void drainedCheck();

    AgentHome* home_ = nullptr;
    QMetaObject::Connection homeGone_;
    std::shared_ptr<ProjectStore> store_;
    std::filesystem::path projectRoot_;
    std::filesystem::path cwd_;
    std::unique_ptr<CodexThreadCatalog> codexThreads_;
    Conversations conversations_;
    Scopes busyScopes_;
    agent::PermissionMode permissionMode_;
    QSettings& defaults_;
    Tools tools_;
    QPointer<SkillChoice> skills_;
    Timing timing_;
    LingeringHosts* lingering_;
    std::optional<agent::ConversationScope> visible_;
    bool held_ = false;
    std::unordered_map<agent::ConversationScope, Retirement> retirements_;
    std::uint64_t nextRetirement_ = 0;
};

} // namespace korvanta::app
