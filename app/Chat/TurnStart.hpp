#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/Conversation/MessageImage.hpp"
#include "agent/Trust/ProjectSettings.hpp"
#include "app/Chat/AgentSlot.hpp"
#include "app/Chat/SkillPrompt.hpp"
#include "app/Hosts/AgentHost.hpp"
#include "app/Hosts/CLIInstall.hpp"

namespace korvanta::app {

class AgentSession;

// Starts the turns its chat sends: waits for the skill text, lets go of a process whose launch no
// longer fits and lets an exiting one end first, prepares the launch off the GUI thread, starts
// the agent and hands it the prompt. A turn the chat was reset past meanwhile goes no further.
// Lives inside its chat.
class TurnStart {
public:
    // What the chat says when its Codex does not start for the folder's settings.
    static constexpr const char* codexRefusal =
        "This folder's own Codex settings start programs, and you chose not to use them, so Codex doesn't start "
        "here; send your message again to be asked again.";
    // What a Claude Code started without the folder's own settings says once.
    static constexpr const char* withoutSettings = "Claude Code runs without this folder's own settings";
    static constexpr const char* withoutSettingsDetail =
        "You chose not to use them. To be asked again, forget the folder in Settings ▸ General.";
    // Where the agents' own folders lie for the login environment, each taken from `cwd` when it
    // is relative, as the agents take it.
    static agent::ProjectSettings::Places settingsPlaces(const std::filesystem::path& cwd, const Environment& login);

    explicit TurnStart(AgentSession& chat) : chat_(chat) {}

    TurnStart(const TurnStart&) = delete;
    TurnStart& operator=(const TurnStart&) = delete;

    // A sent turn waits for its skill text.
    bool skillPending() const { return skillPending_; }
    // Sends `prompt` with the images; the user row shows the trimmed text and the titles of the
    // references. Nothing without an agent program or while a turn waits for its skill text.
    void send(const std::string& trimmed, const std::vector<std::string>& titles, const std::string& prompt,
              const std::vector<agent::MessageImage>& images);

private:
    void sendWithSkill(const std::string& trimmed, const std::vector<std::string>& titles, const std::string& prompt,
                       const std::vector<agent::MessageImage>& images, const std::optional<LoadedSkill>& skill,
                       const std::optional<std::string>& skillError);
    void startFailure(const std::string& message, const std::string& prompt, int epoch);
    void spawnAndSend(const std::string& prompt, const std::vector<agent::MessageImage>& images,
                      const CLIInstall& install, const std::optional<LoadedSkill>& skill,
                      const std::optional<std::string>& skillError, int epoch);
    // Starts the agent for the prepared turn and hands it the prompt, with or without the folder's
    // own settings; a Codex whose settings here would start programs it was not to use is not
    // started, and the chat says why.
    void startAndSend(const std::string& prompt, const std::vector<agent::MessageImage>& images,
                      const CLIInstall& install, const LoadedSkill& skill, const AgentSlot::Prepared& prepared,
                      bool projectSettings, int epoch);
    // Starts the chat's agent process for a turn whose launch was prepared: a Codex app server, or
    // Claude Code resuming the session whose transcript exists (else under a new session id),
    // reading the folder's own settings or the user's alone. Throws std::exception when it cannot
    // start.
    std::shared_ptr<AgentHost> launch(const CLIInstall& install, const AgentSlot::Prepared& prepared,
                                      const PromptText& skill, bool projectSettings);

    AgentSession& chat_;
    bool skillPending_ = false;
};

} // namespace korvanta::app
