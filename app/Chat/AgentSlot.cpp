/*
 * Runs a chat's agent process through its life: gathers what a launch needs, starts the host,
 * judges whether it still fits the next turn, and lets go of it. A generation counter ties this
 * together: it rises at each launch and each time the slot empties, and every launched host's
 * reports carry the number they were started under, so the receiver can tell late ones apart. A
 * launch expects the earlier host to have been let go of first. Hosts told to end through retire
 * or abandon stay in `exiting_` until they exit or the next launch takes them to wait for.
 */
#include "app/Chat/AgentSlot.hpp"

#include <exception>
#include <stdexcept>

#include <QPointer>

#include "agent/Claude/ClaudeLaunch.hpp"
#include "agent/Claude/TranscriptReader.hpp"
#include "agent/Codex/CodexLaunch.hpp"
#include "agent/Conversation/ConversationContext.hpp"
#include "agent/Conversation/LaunchError.hpp"
#include "app/Chat/AgentContext.hpp"
#include "app/Chat/AgentHome.hpp"
#include "app/Chat/ChatText.hpp"
#include "app/Chat/SessionHub.hpp"
#include "app/Hosts/ClaudeHost.hpp"
#include "app/Hosts/CodexHost.hpp"
#include "app/Hosts/CodexInstructions.hpp"
#include "app/Hosts/CodexQueryRun.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Base/UUID.hpp"

namespace korvanta::app {

AgentSlot::AgentSlot(QObject* owner, SessionHub* hub, OnEvent onEvent, OnExit onExit, std::function<void()> detached)
    : owner_(owner), hub_(hub), onEvent_(std::move(onEvent)), onExit_(std::move(onExit)),
      detached_(std::move(detached)) {}

// The slot lives inside its owner, so a guard on the owner covers the slot too.
std::function<void(const agent::AgentEvent&)> AgentSlot::eventHandler(int generation) const {
    // The number is bound at launch, not read when the report arrives. A host started as
    // generation 3 still reports 3 after its release has moved the slot to 4, so isCurrent(3) is
    // false.
    return [owner = QPointer<QObject>(owner_), this, generation](const agent::AgentEvent& event) {
        if (owner) {
            onEvent_(event, generation);
        }
    };
}

std::function<void(std::int32_t, const std::string&)> AgentSlot::exitHandler(int generation) const {
    return [owner = QPointer<QObject>(owner_), this, generation](std::int32_t status, const std::string& text) {
        if (owner) {
            onExit_(generation, status, text);
        }
    };
}

AgentSlot::Prepared AgentSlot::prepare(ProjectStore* store, const agent::ConversationScope& scope,
                                       const std::string& skillText,
                                       const std::optional<std::filesystem::path>& transcript) {
    Prepared prepared;
    // Failures become text in `prepared.error`, a closed project included, so the caller has one
    // place to look. Fields filled before the failure keep their values.
    try {
        if (store == nullptr) {
            throw std::runtime_error("The chat's project is closed.");
        }
        auto context = agent::ConversationContext::load(scope, *store);
        prepared.systemPrompt = agent::ConversationContext::systemPrompt(skillText, context);
        // With the error code overload a path that cannot be examined counts as no transcript, and
        // the launch starts a new session instead of failing.
        std::error_code error;
        if (transcript && std::filesystem::exists(*transcript, error)) {
            prepared.resume = true;
            // Only the last 256 KiB are scanned, so a long transcript stays cheap to resume; no
            // total found there gives a baseline of 0.
            prepared.baseline = agent::TranscriptReader::lastCostTotal(*transcript, costWindow).value_or(0);
        }
    } catch (const std::exception& error) {
        prepared.error = error.what();
    }
    return prepared;
}

agent::CodexClient::Settings AgentSlot::codexSettings(const std::filesystem::path& cwd,
                                                      const std::optional<std::string>& model,
                                                      const std::string& instructions,
                                                      const std::optional<std::string>& thread,
                                                      const std::vector<agent::CodexModel>& models) {
    agent::CodexClient::Settings settings;
    settings.cwd = cwd.string();
    settings.model = model;
    settings.instructions = agent::CodexLaunch::developerInstructions(instructions);
    settings.resume = thread;
    if (thread) {
        // Takes the instructions as converted above, not the raw argument, so this must come after
        // `settings.instructions` is set.
        settings.context = CodexInstructions::context(settings.instructions, *thread);
    }
    settings.version = CodexQueryRun::version();
    // The first model the list marks as the default.
    for (const auto& entry : models) {
        // When no entry is marked, `defaultModel` keeps its initial value.
        if (entry.isDefault) {
            settings.defaultModel = entry.id;
            break;
        }
    }
    return settings;
}

std::filesystem::path AgentSlot::codexImages(const std::filesystem::path& cwd, const agent::ConversationScope& scope) {
    // The random end gives launches of the same chat separate image folders, where the key alone
    // would repeat.
    return AgentContext::scratch() / ("codex-images-" + AgentContext::key(cwd, scope) + "-" + UUID::make().substr(0, 8));
}

std::pair<std::vector<std::string>, Environment> AgentSlot::claudeCommand(const ClaudeStart& start,
                                                                         const Environment& login,
                                                                         const std::filesystem::path& cwd) {
    auto arguments = agent::ClaudeLaunch::arguments(start.mode, start.systemPrompt, start.resume, start.session, start.model,
                                                   start.projectSettings);
    return {std::move(arguments), agent::ClaudeLaunch::environment(login, cwd, start.toolsDirectory)};
}

std::optional<std::string> AgentSlot::workingFolderProblem(agent::Harness harness, const std::filesystem::path& cwd) {
    // Equal text means the UTF-8 check had nothing to change, so the agent will read the same
    // path.
    if (TextRules::validUTF8(cwd.native()) == cwd.native()) {
        return std::nullopt;
    }
    return "This folder's path isn't UTF-8 text, and " + ChatText::agentName(harness) +
           " would read it as another folder or none. Rename the folder, then open it again.";
}

std::shared_ptr<ClaudeHost> AgentSlot::startClaude(const CLIInstall& install, const std::filesystem::path& cwd,
                                                   const ClaudeStart& start) {
    // Checked before anything is built, so a refused folder leaves the generation and the slot as
    // they were.
    if (auto problem = workingFolderProblem(agent::Harness::claude, cwd)) {
        throw agent::LaunchError(*problem);
    }
    auto [arguments, environment] = claudeCommand(start, install.environment, cwd);
    // Records the same model, mode and prompt the process is started with; needsRestart compares
    // the next turn against them.
    return launchClaude(install.executable, cwd, std::move(arguments), std::move(environment),
                        Launched{start.model, std::string(agent::cliMode(start.mode)), start.prompt});
}

std::shared_ptr<CodexHost> AgentSlot::startCodex(const CLIInstall& install, const std::filesystem::path& cwd,
                                                 const agent::ConversationScope& scope, const CodexStart& start) {
    if (auto problem = workingFolderProblem(agent::Harness::codex, cwd)) {
        throw agent::LaunchError(*problem);
    }
    auto settings = codexSettings(cwd, start.model, start.instructions, start.thread, start.models);
    // Made before launchCodex raises the generation, so a scratch folder that is refused leaves
    // the slot untouched.
    auto folder = codexImages(cwd, scope);
    auto environment = agent::CodexLaunch::environment(install.environment, cwd, start.toolsDirectory);
    return launchCodex(install, cwd, std::move(environment), std::move(settings), std::move(folder),
                       Launched{start.model, std::string(agent::cliMode(start.mode)), start.prompt});
}

void AgentSlot::noteHost() {
    // Ids below 1 name no process. Ids stay in the set after their host is gone, and noting one
    // twice changes nothing.
    if (host_ && host_->processIdentifier() >= 1) {
        hosts_.insert(host_->processIdentifier());
    }
}

void AgentSlot::occupy(std::shared_ptr<AgentHost> host, Launched launched) {
    ++generation_;
    place(std::move(host), std::move(launched));
}

// Expects the caller to have raised the generation already. It overwrites the earlier host without
// ending it, so the slot should be empty by then.
void AgentSlot::place(std::shared_ptr<AgentHost> host, Launched launched) {
    host_ = std::move(host);
    launched_ = std::move(launched);
    stale_ = false;
    noteHost();
}

std::shared_ptr<ClaudeHost> AgentSlot::launchClaude(const std::filesystem::path& executable,
                                                    const std::filesystem::path& cwd, std::vector<std::string> arguments,
                                                    Environment environment, Launched launched) {
    // Raised before the host exists because its handlers need the number. If making or starting
    // the host throws, the number is simply skipped and `host_` is not touched.
    int generation = ++generation_;
    auto host = ClaudeHost::make(executable, cwd, std::move(arguments), std::move(environment),
                                 eventHandler(generation), exitHandler(generation), owner_);
    host->lines()->start();
    place(host, std::move(launched));
    return host;
}

std::shared_ptr<CodexHost> AgentSlot::launchCodex(const CLIInstall& install, const std::filesystem::path& cwd,
                                                  Environment environment, agent::CodexClient::Settings settings,
                                                  std::filesystem::path images, Launched launched) {
    int generation = ++generation_;
    auto host = CodexHost::make(install, cwd, std::move(environment), std::move(settings), std::move(images),
                                eventHandler(generation), exitHandler(generation), owner_);
    // Started before it is placed, so a host that fails to start never enters the slot.
    host->start();
    place(host, std::move(launched));
    return host;
}

bool AgentSlot::needsRestart(const std::optional<std::string>& model, const std::optional<std::string>& cliMode,
                             const std::optional<PromptText>& prompt) const {
    if (!host_) {
        return false;
    }
    // Comes before the comparisons: a stale host is replaced even when model, mode and prompt all
    // still match.
    if (stale_) {
        return true;
    }
    if (!launched_) {
        return false;
    }
    if (launched_->model != model) {
        return true;
    }
    // A caller that passes no mode skips this check, so a change of mode alone then does not
    // restart the host.
    if (cliMode && launched_->cliMode != *cliMode) {
        return true;
    }
    // A missing prompt counts as a changed one and asks for a restart.
    return !prompt || *prompt != launched_->prompt;
}

std::shared_ptr<AgentHost> AgentSlot::release(bool sparingTurn) {
    if (!host_) {
        detach();
        return nullptr;
    }
    // Must be asked before detach, which empties `host_` and would make the running work
    // invisible.
    bool lingers = hasRunningJobs() || host_->hasBackgroundTasks() || (sparingTurn && host_->turnOpen());
    auto host = detach();
    if (lingers) {
        if (hub_ != nullptr) {
            hub_->linger(host);
        }
        return nullptr;
    }
    host->terminate();
    return host;
}

bool AgentSlot::hasRunningJobs() const {
    if (!host_ || host_->processIdentifier() <= 0) {
        return false;
    }
    AgentHome* home = hub_ != nullptr ? hub_->home() : nullptr;
    if (home == nullptr) {
        // With no home to ask, jobs are assumed to run: wrongly sparing a host costs less than
        // ending one with work under way.
        return true;
    }
    return home->hasRunningJobs(host_->processIdentifier()).value_or(true);
}

std::shared_ptr<AgentHost> AgentSlot::detach() {
    if (!host_) {
        return nullptr;
    }
    // Moved out before vacate, whose reset would otherwise drop the slot's reference. The callback
    // runs last and so sees an empty slot.
    auto host = std::move(host_);
    vacate();
    if (detached_) {
        detached_();
    }
    return host;
}

void AgentSlot::vacate() {
    // Makes whatever the departing host still reports out of date, even while no new host has been
    // launched.
    ++generation_;
    host_.reset();
    launched_.reset();
    stale_ = false;
}

void AgentSlot::retire() {
    // Unlike release, this asks about no jobs or open turn, so it is meant for a host known to be
    // idle.
    auto host = detach();
    if (!host) {
        return;
    }
    host->terminate();
    awaitExit(std::move(host));
}

void AgentSlot::abandon() {
    // A host left to linger comes back as nothing, so only one that was told to end is waited for.
    if (auto host = release(false)) {
        awaitExit(std::move(host));
    }
}

void AgentSlot::awaitExit(std::shared_ptr<AgentHost> host) {
    exiting_ = host;
    // A weak reference keeps the waiting callback from holding the host alive once the slot has
    // given it up.
    std::weak_ptr<AgentHost> retired = host;
    host->whenExited(exitWait, owner_, [owner = QPointer<QObject>(owner_), this, retired] {
        // A second host may have been retired meanwhile; the first one's exit must not clear the
        // second from `exiting_`.
        if (owner && exiting_ && exiting_ == retired.lock()) {
            exiting_.reset();
        }
    });
}

// Emptied as it is read, so a single launch waits for the host.
std::shared_ptr<AgentHost> AgentSlot::takeExiting() { return std::exchange(exiting_, nullptr); }

} // namespace korvanta::app
