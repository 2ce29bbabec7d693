/*
 * Takes a user's message from the chat to an agent process, starting one when none is running. The
 * path is send, sendWithSkill, then either the live host or spawnAndSend, which prepares the
 * start, settles whether the folder's settings may be used and ends in startAndSend and launch.
 * Several of these steps finish later, so each carries the chat's epoch_ from when it began and
 * gives up if it has changed. Failures on the way go through startFailure, which shows a notice
 * and ends the busy state.
 */
#include "app/Chat/TurnStart.hpp"

#include <exception>

#include <QTimer>

#include "app/Chat/AgentSession.hpp"
#include "app/Chat/ChatText.hpp"
#include "app/Chat/FolderTrust.hpp"
#include "app/Chat/SessionHub.hpp"
#include "app/Hosts/AgentIO.hpp"
#include "app/Hosts/ClaudeHost.hpp"
#include "app/Hosts/CodexHost.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Base/UUID.hpp"
#include "core/Skill/SkillHarness.hpp"

namespace korvanta::app {

void TurnStart::send(const std::string& trimmed, const std::vector<std::string>& titles, const std::string& prompt,
                     const std::vector<agent::MessageImage>& images) {
    // A message that arrives with no install, or while another one still waits for its skill, is
    // dropped without a row.
    if (!chat_.install_ || skillPending_) {
        return;
    }
    // Passing the error on instead of returning still shows the user's message. The error comes up
    // only if a process has to be started; a live host gets the prompt regardless.
    if (chat_.hub_ == nullptr) {
        sendWithSkill(trimmed, titles, prompt, images, std::nullopt, std::string("The chat's project is closed."));
        return;
    }
    // The skill text usually comes from the cache at once; when the tool has to render it, the
    // turn goes on once it is there, unless the chat was reset meanwhile.
    skillPending_ = true;
    int captured = chat_.epoch_;
    // skillPending_ is raised before this call because the callback may run inside it; raised
    // afterwards, it would stay on and block later messages.
    chat_.hub_->loadSkill(&chat_, [this, captured, trimmed, titles, prompt, images](std::optional<LoadedSkill> skill,
                                                                                 std::optional<std::string> skillError) {
        // Lowered before the epoch check, so that a chat reset in the meantime can send again.
        skillPending_ = false;
        if (chat_.epoch_ != captured || !chat_.install_) {
            return;
        }
        sendWithSkill(trimmed, titles, prompt, images, skill, skillError);
    });
}

void TurnStart::sendWithSkill(const std::string& trimmed, const std::vector<std::string>& titles,
                              const std::string& prompt, const std::vector<agent::MessageImage>& images,
                              const std::optional<LoadedSkill>& skill, const std::optional<std::string>& skillError) {
    AgentSlot& slot = chat_.slot_;
    std::shared_ptr<AgentHost> old;
    // On a restart, old is the host released here, and whatever takeExiting returns is discarded.
    // Otherwise old is a host that was already on its way out, if there is one.
    if (chat_.needsRestart(skill ? std::optional<PromptText>(skill->prompt) : std::nullopt)) {
        old = slot.release(true);
        slot.takeExiting();
    } else {
        old = slot.takeExiting();
    }
    chat_.append(AgentRow::Kind::user(trimmed, titles));
    // Kept for Claude only; startFailure takes the entry out again when the start fails.
    if (chat_.harness_ == agent::Harness::claude) {
        chat_.pendingPrompts_.push_back(prompt);
    }
    chat_.setLastPrompt(ChatText::oneLine(trimmed));
    chat_.setBusy(true);
    // A host still in the slot gets the prompt directly, and the skill and its error are not used.
    if (const auto& host = slot.host()) {
        host->send(prompt, images);
        return;
    }
    int captured = chat_.epoch_;
    // A copy, since the chat's install may change before launch runs.
    CLIInstall install = *chat_.install_;
    auto launch = [this, captured, prompt, images, install, skill, skillError] {
        if (chat_.epoch_ == captured) {
            spawnAndSend(prompt, images, install, skill, skillError, captured);
        }
    };
    // The new process starts after the old one has exited or the wait is over. Without an old one
    // the start still goes through the event loop, so the row and busy state are set before
    // spawnAndSend runs. With the chat as context, Qt drops the timer call if the chat is
    // destroyed first.
    if (old) {
        old->whenExited(AgentSession::exitWait, &chat_, launch);
    } else {
        QTimer::singleShot(0, &chat_, launch);
    }
}

void TurnStart::startFailure(const std::string& message, const std::string& prompt, int epoch) {
    if (epoch != chat_.epoch_) {
        return;
    }
    chat_.append(AgentRow::Kind::notice("Could not start " + ChatText::agentName(chat_.harness_), message));
    // Removes every entry equal to the prompt; for Codex there is none to find.
    std::erase(chat_.pendingPrompts_, prompt);
    chat_.setBusy(false);
}

void TurnStart::spawnAndSend(const std::string& prompt, const std::vector<agent::MessageImage>& images,
                             const CLIInstall& install, const std::optional<LoadedSkill>& skill,
                             const std::optional<std::string>& skillError, int epoch) {
    auto transcript = chat_.transcriptFile();
    // No skill and no error counts as a failure too, shown with an empty detail.
    if (skillError || !skill) {
        startFailure(skillError.value_or(std::string()), prompt, epoch);
        return;
    }
    ProjectStore* store = chat_.hub_ != nullptr ? &chat_.hub_->store() : nullptr;
    std::optional<agent::ProjectSettings::Places> places;
    // Without a folder trust the settings are not looked up here, and the start below goes ahead
    // without a question.
    if (chat_.hub_ != nullptr && chat_.hub_->folderTrust() != nullptr) {
        places = settingsPlaces(chat_.cwd_, install.environment);
    }
    // The first function works on copies and the store pointer and leaves the chat alone; the
    // second one, given the result, reads and changes the chat.
    AgentIO::run(
        &chat_,
        [store, scope = chat_.scope_, skillText = skill->prompt.text, transcript, places] {
            auto prepared = AgentSlot::prepare(store, scope, skillText, transcript);
            if (places) {
                prepared.settings = agent::ProjectSettings::find(*places);
            }
            return prepared;
        },
        [this, prompt, images, install, skill, epoch](AgentSlot::Prepared prepared) {
            // Can come before the epoch check because startFailure makes that check itself.
            if (prepared.error) {
                startFailure(*prepared.error, prompt, epoch);
                return;
            }
            if (epoch != chat_.epoch_) {
                return;
            }
            // Another message may have started a host during the preparation; using it avoids a
            // second process for the same chat.
            if (std::shared_ptr<AgentHost> host = chat_.slot_.host()) {
                host->send(prompt, images);
                return;
            }
            FolderTrust* trust = chat_.hub_ != nullptr ? chat_.hub_->folderTrust() : nullptr;
            const auto& found = prepared.settings;
            // Nothing to ask about when the folder has no settings for this agent: it starts with
            // projectSettings true.
            if (trust == nullptr || !found || !found->has(chat_.harness_)) {
                startAndSend(prompt, images, install, *skill, prepared, true, epoch);
                return;
            }
            const auto decision = trust->decision(chat_.cwd_, *found);
            // Codex cannot work in a folder whose settings it was not to use while they start
            // programs: each message sent to it there asks again.
            const bool refusedCodex = decision == FolderTrust::Decision::declined &&
                                      chat_.harness_ == agent::Harness::codex && found->codexStartsPrograms();
            // A stored decision is used without asking: trusted passes true, declined passes
            // false. With no decision, or for the refused Codex case, the question below is put.
            if (decision && !refusedCodex) {
                startAndSend(prompt, images, install, *skill, prepared, *decision == FolderTrust::Decision::trusted,
                             epoch);
                return;
            }
            trust->ask(chat_.cwd_, *found, &chat_,
                       [this, prompt, images, install, skill, prepared, epoch](bool trusted) {
                           if (epoch == chat_.epoch_) {
                               startAndSend(prompt, images, install, *skill, prepared, trusted, epoch);
                           }
                       });
        });
}

agent::ProjectSettings::Places TurnStart::settingsPlaces(const std::filesystem::path& cwd, const Environment& login) {
    // Both agents take a relative folder from the one they start in.
    const auto absolute = [&](std::filesystem::path folder) {
        // With cwd /work/app, a folder "conf" becomes /work/app/conf, while /etc/conf stays as it
        // is.
        return folder.is_relative() ? cwd / folder : folder;
    };
    return {cwd, absolute(SkillHarness::claudeConfigDir(login)), absolute(SkillHarness::codexHome(login))};
}

void TurnStart::startAndSend(const std::string& prompt, const std::vector<agent::MessageImage>& images,
                             const CLIInstall& install, const LoadedSkill& skill, const AgentSlot::Prepared& prepared,
                             bool projectSettings, int epoch) {
    // Checked here once more, since this is also reached from the answer to the trust question.
    if (epoch != chat_.epoch_) {
        return;
    }
    // Looked up again because a host may have been started while the question was open; the prompt
    // then goes to that one.
    std::shared_ptr<AgentHost> host = chat_.slot_.host();
    if (!host) {
        const bool hasOwn = prepared.settings && prepared.settings->has(chat_.harness_);
        // Stands before launch, so a fresh "no" for such a folder ends in a notice and no Codex
        // process is started.
        if (!projectSettings && chat_.harness_ == agent::Harness::codex && prepared.settings &&
            prepared.settings->codexStartsPrograms()) {
            startFailure(codexRefusal, prompt, epoch);
            return;
        }
        try {
            host = launch(install, prepared, skill.prompt, projectSettings);
        } catch (const std::exception& error) {
            startFailure(error.what(), prompt, epoch);
            return;
        }
        // Added only after launch succeeded, and only if the folder has Claude settings that are
        // being left out.
        if (!projectSettings && hasOwn && chat_.harness_ == agent::Harness::claude) {
            chat_.append(AgentRow::Kind::notice(withoutSettings, withoutSettingsDetail));
        }
        if (skill.fallback) {
            chat_.append(AgentRow::Kind::notice("Running the Adaptive skill", *skill.fallback));
        }
    }
    host->send(prompt, images);
}

std::shared_ptr<AgentHost> TurnStart::launch(const CLIInstall& install, const AgentSlot::Prepared& prepared,
                                             const PromptText& skill, bool projectSettings) {
    SessionHub* hub = chat_.hub_;
    auto tools = hub != nullptr ? hub->toolsDirectoryOffPath() : std::nullopt;
    const auto& sessionID = chat_.sessionID_;
    if (chat_.harness_ == agent::Harness::codex) {
        chat_.costBaseline_.reset();
        return chat_.slot_.startCodex(install, chat_.cwd_, chat_.scope_,
                                      {chat_.permissionMode(), chat_.checkedModel(), prepared.systemPrompt, sessionID,
                                       chat_.codexModels(), tools, skill});
    }
    // Stays empty unless the preparation allows resuming and the chat has an id. A resumed session
    // takes over the prepared cost baseline; a new one counts from 0.0.
    std::optional<std::string> resume;
    if (prepared.resume && sessionID) {
        resume = sessionID;
        chat_.costBaseline_ = prepared.baseline;
    } else {
        chat_.costBaseline_ = 0.0;
        // A chat that has an id keeps it even when it cannot resume. sessionID is a reference to
        // the chat's field, so the call below reads the value as it stands after adopt; a copy
        // would miss a new id.
        chat_.adopt(sessionID ? *sessionID : TextRules::lowercased(UUID::make()));
    }
    return chat_.slot_.startClaude(install, chat_.cwd_,
                                   {chat_.permissionMode(), prepared.systemPrompt, resume, sessionID,
                                    chat_.checkedModel(), tools, skill, projectSettings});
}

} // namespace korvanta::app
