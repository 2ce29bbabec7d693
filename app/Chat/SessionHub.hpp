#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "agent/Conversation/Harness.hpp"
#include "agent/Permissions/PermissionMode.hpp"
#include "app/Chat/SkillPrompt.hpp"

class QObject;

namespace korvanta {
class ProjectStore;
}

namespace korvanta::app {

class AgentHome;
class AgentHost;
class AgentSession;
class CLILocator;
class CodexModelCatalog;
class CodexThreadCatalog;
class FolderTrust;
class SkillChoice;

// What a chat asks of the hub that owns it (one hub per open project). The hub outlives its
// chats.
class SessionHub {
public:
    virtual ~SessionHub() = default;

    virtual ProjectStore& store() = 0;
    // The agent's working folder and the project folder.
    virtual std::filesystem::path cwd() const = 0;
    virtual std::filesystem::path projectRoot() const = 0;
    // The open project; nothing once it has closed.
    virtual AgentHome* home() = 0;

    virtual agent::PermissionMode permissionMode() const = 0;
    // Reads the stored permission mode again.
    virtual void syncPermissionMode() = 0;
    // The model chosen for the agent, when it is one the agent accepts (nothing: its default).
    virtual std::optional<std::string> checkedModel(agent::Harness harness) const = 0;
    // Loads the active design skill; throws std::exception with a finished message.
    virtual LoadedSkill loadSkill() = 0;
    // The skill, or the failure's message, for a chat that sends a turn. `done` runs on the
    // receiver's thread, at once when nothing has to run; a hub whose loading waits for a child
    // process runs it off the GUI thread. This one calls loadSkill() in place.
    using SkillDone = std::function<void(std::optional<LoadedSkill> skill, std::optional<std::string> error)>;
    virtual void loadSkill(QObject* receiver, SkillDone done);
    // The korvanta tool the application located: its path, and its folder when that folder is
    // not on the search path.
    virtual std::optional<std::string> toolPath() const = 0;
    virtual std::optional<std::string> toolsDirectoryOffPath() const = 0;

    // A chat's busy flag or its list of running tasks changed.
    virtual void busyChanged(AgentSession& session) = 0;
    // Keeps a released host whose work still runs until it is done.
    virtual void linger(std::shared_ptr<AgentHost> host) = 0;

    // The agent the user picked last ("agentHarness" in the user defaults).
    virtual agent::Harness storedHarness() const;
    virtual void storeHarness(agent::Harness harness);
    // Where the chats look for their agent programs.
    virtual CLILocator& locator();
    // The Codex threads of the project folder, shared by its chats; nothing when there is none.
    virtual CodexThreadCatalog* codexThreads() { return nullptr; }
    // The Codex model list the chats offer (the application's one).
    virtual CodexModelCatalog* codexModels();
    // The requirements sheet comes forward and checks again (nothing without one).
    virtual void showRequirements() {}
    // The user's trust in project folders' own agent settings: a chat asks before its agent reads
    // such settings. Nothing: the chats start their agents without asking (a hub of a test).
    virtual FolderTrust* folderTrust() { return nullptr; }
    // A chat found its agent program and may start it: what the agent needs of the application
    // (the design skill in its skills folder) is seen to.
    virtual void agentStarting(agent::Harness /*harness*/) {}

    // The user's choices that the chats share: the permission mode of the project's chats, the
    // model of each agent, and the application's design skill (nothing when the hub has none).
    virtual void pickPermissionMode(agent::PermissionMode mode) = 0;
    virtual void pickModel(const std::optional<std::string>& model, agent::Harness harness) = 0;
    virtual SkillChoice* skills() { return nullptr; }
};

} // namespace korvanta::app
