#include "app/Chat/AgentSession.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "agent/Claude/ClaudeLaunch.hpp"
#include "agent/Claude/ClaudeTranscript.hpp"
#include "agent/Codex/CodexLaunch.hpp"
#include "agent/Codex/CodexModels.hpp"
#include "agent/Conversation/ConversationContext.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"
#include "app/Chat/AgentHome.hpp"
#include "app/Hosts/AgentIO.hpp"
#include "app/Chat/AlwaysAllowKey.hpp"
#include "app/Chat/Rows/BuiltPackage.hpp"
#include "app/Hosts/CLILocator.hpp"
#include "app/Hosts/ClaudeHost.hpp"
#include "app/Hosts/CodexHost.hpp"
#include "app/Hosts/CodexInstructions.hpp"
#include "app/Chat/AgentContext.hpp"
#include "app/Hosts/CodexModelCatalog.hpp"
#include "app/Hosts/CodexQueryRun.hpp"
#include "app/Hosts/CodexThreadCatalog.hpp"
#include "app/Hosts/MockAgent.hpp"
#include "app/Chat/ModelChoices.hpp"
#include "app/Chat/PermissionStorage.hpp"
#include "app/Chat/SessionHub.hpp"
#include "app/Base/Perf.hpp"
#include "core/Skill/CodexVersion.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Base/UUID.hpp"

namespace korvanta::app {

namespace {

template <class T>
bool assign(T& field, T value) {
    if (field == value) {
        return false;
    }
    field = std::move(value);
    return true;
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The text on one line: split at every line break, empty pieces dropped, joined by one space.
std::string foldedOnto(std::string_view text) {
    std::u32string result;
    std::u32string piece;
    auto flush = [&] {
        if (!piece.empty()) {
            if (!result.empty()) {
                result += U' ';
            }
            result += piece;
            piece.clear();
        }
    };
    for (char32_t c : TextRules::scalars(text)) {
        if (isLineBreak(c)) {
            flush();
        } else {
            piece += c;
        }
    }
    flush();
    return TextRules::utf8(result);
}

std::string agentName(agent::Harness harness) { return harness == agent::Harness::codex ? "Codex" : "Claude Code"; }

std::string lastNonEmptyLine(const std::string& text) {
    std::string last;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) {
            last = line;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return last;
}

// The id of the first model the list marks as the default.
std::optional<std::string> defaultCodexModel(const std::vector<agent::CodexModel>& models) {
    for (const auto& model : models) {
        if (model.isDefault) {
            return model.id;
        }
    }
    return std::nullopt;
}

} // namespace

AgentSession::AgentSession(SessionHub* hub, agent::ConversationScope scope, std::optional<bool> isMock,
                           QObject* parent)
    : QObject(parent), isMock_(isMock.value_or(MockAgent::enabled())), scope_(std::move(scope)), hub_(hub) {
    if (hub_ != nullptr) {
        cwd_ = hub_->cwd();
        root_ = hub_->projectRoot();
    }
}

AgentSession::~AgentSession() {
    // The watcher's thread posts to this object: it ends before the object does.
    stopWatcher();
    std::unique_lock lock(storeWork_->mutex);
    storeWork_->done.wait(lock, [this] { return storeWork_->running == 0; });
}

template <typename Work, typename Done>
void AgentSession::runOnStore(Work work, Done done) {
    {
        std::lock_guard lock(storeWork_->mutex);
        ++storeWork_->running;
    }
    auto gated = [gate = storeWork_, work = std::move(work)]() mutable {
        auto result = work();
        std::lock_guard lock(gate->mutex);
        --gate->running;
        gate->done.notify_all();
        return result;
    };
    AgentIO::run(this, std::move(gated), std::move(done));
}


QString AgentSession::lastPromptText() const { return QString::fromStdString(lastPrompt_.value_or("")); }
QString AgentSession::sessionIDText() const { return QString::fromStdString(sessionID_.value_or("")); }
QString AgentSession::reportedModelText() const { return QString::fromStdString(reportedModel_.value_or("")); }
QString AgentSession::outdatedText() const { return QString::fromStdString(outdated_.value_or("")); }

void AgentSession::setHarness(agent::Harness harness) {
    if (assign(harness_, harness)) {
        emit harnessChanged();
    }
}

void AgentSession::setStatus(Status status) {
    if (assign(status_, status)) {
        emit statusChanged();
    }
}

void AgentSession::setDraft(ComposerDraft draft) {
    if (assign(draft_, std::move(draft))) {
        emit draftChanged();
    }
}

void AgentSession::setLoadingImages(int count) {
    if (assign(loadingImages_, count)) {
        emit loadingImagesChanged();
    }
}

void AgentSession::setLoadingHistory(bool loading) {
    if (assign(loadingHistory_, loading)) {
        emit loadingHistoryChanged();
    }
}

void AgentSession::setLastPrompt(std::optional<std::string> prompt) {
    if (assign(lastPrompt_, std::move(prompt))) {
        emit lastPromptChanged();
    }
}

void AgentSession::setTurnStarted(std::optional<Date> date) {
    if (assign(turnStarted_, date)) {
        emit turnStartedChanged();
    }
}

void AgentSession::setSessionID(std::optional<std::string> id) {
    if (assign(sessionID_, std::move(id))) {
        emit sessionIDChanged();
    }
}

void AgentSession::setReportedModel(std::optional<std::string> model) {
    if (assign(reportedModel_, std::move(model))) {
        emit reportedModelChanged();
    }
}

void AgentSession::setBusy(bool busy) {
    if (!assign(busy_, busy)) {
        return;
    }
    emit busyChanged();
    setTurnStarted(busy ? std::optional<Date>(std::chrono::system_clock::now()) : std::nullopt);
    noteHost();
    if (hub_ != nullptr) {
        hub_->busyChanged(*this);
    }
}

void AgentSession::setTasks(std::vector<TaskActivity> tasks) {
    bool wasEmpty = tasks_.empty();
    if (!assign(tasks_, std::move(tasks))) {
        return;
    }
    emit tasksChanged();
    if (wasEmpty != tasks_.empty() && hub_ != nullptr) {
        hub_->busyChanged(*this);
    }
}

void AgentSession::updateAsking() {
    if (assign(asking_, !openRequests_.empty())) {
        emit askingChanged();
    }
}

void AgentSession::bumpRevision() {
    // Wraps instead of overflowing.
    revision_ = revision_ == std::numeric_limits<int>::max() ? std::numeric_limits<int>::min() : revision_ + 1;
    emit revisionChanged();
}

bool AgentSession::canSend() const {
    if (isMock_) {
        return true;
    }
    return status_ == Status::ready && !busy_ && !loadingHistory_;
}

bool AgentSession::isWorking() const {
    return busy_ || (host_ && (host_->turnOpen() || host_->hasBackgroundTasks()));
}

bool AgentSession::showsWorking() const {
    if (!busy_) {
        return false;
    }
    if (rows_.empty()) {
        return true;
    }
    const auto& last = rows_.back().kind;
    if (const auto* card = last.as<PermissionCard>()) {
        return card->answer.has_value();
    }
    if (const auto* card = last.as<QuestionCard>()) {
        return card->answer.has_value();
    }
    if (const auto* text = last.as<AgentRow::Kind::Text>()) {
        return !text->streaming;
    }
    return true;
}

void AgentSession::noteHost() {
    if (host_ && host_->processIdentifier() >= 1) {
        hosts_.insert(host_->processIdentifier());
    }
}

void AgentSession::adopt(const std::string& sessionID) {
    if (sessionID_ == sessionID) {
        return;
    }
    setSessionID(sessionID);
    reader_ = agent::TranscriptReader();
}

std::size_t AgentSession::append(AgentRow::Kind kind) {
    if (const auto* user = kind.as<AgentRow::Kind::User>()) {
        for (const auto& placeholder : agent::MessageImage::placeholders(user->text)) {
            sentImageNumber_ = std::max<std::int64_t>(sentImageNumber_, placeholder.number);
        }
    }
    rows_.emplace_back("r" + std::to_string(nextRowID_), std::move(kind));
    if (isEmpty_) {
        isEmpty_ = false;
        emit isEmptyChanged();
    }
    ++nextRowID_;
    emit rowsChanged();
    bumpRevision();
    return rows_.size() - 1;
}

agent::PermissionMode AgentSession::permissionMode() const {
    return hub_ != nullptr ? hub_->permissionMode() : agent::PermissionMode::default_;
}

std::optional<std::string> AgentSession::checkedModel() const {
    return hub_ != nullptr ? hub_->checkedModel(harness_) : std::nullopt;
}

std::string AgentSession::cliPath() const {
    if (hub_ != nullptr) {
        if (auto path = hub_->toolPath()) {
            return *path;
        }
    }
    return std::string(PermissionStorage::commandName);
}

std::optional<std::filesystem::path> AgentSession::transcriptFile() const {
    if (!sessionID_ || harness_ != agent::Harness::claude) {
        return std::nullopt;
    }
    if (folder_) {
        return agent::ClaudeTranscript::file(*sessionID_, *folder_);
    }
    // Before the folder has been looked up (a chat driven without activation), the folder of
    // the install's configuration.
    Environment environment = install_ ? install_->environment : currentEnvironment();
    auto folder = agent::ClaudeTranscript::folder(cwd_.string(), agent::ClaudeTranscript::configDir(std::map<std::string, std::string>(environment.begin(), environment.end())));
    return agent::ClaudeTranscript::file(*sessionID_, folder);
}

bool AgentSession::sendDraft() {
    if (!canSend() || draft_.isBlank() || loadingImages_ > 0) {
        return false;
    }
    const ComposerDraft outgoing{distinctNumbers(draft_.parts, {})};
    send(outgoing.text(), outgoing.references(), outgoing.images());
    setDraft(ComposerDraft());
    if (attachmentNote_) {
        attachmentNote_.reset();
        emit attachmentNoteChanged();
    }
    ++sends_;
    emit sendsChanged();
    return true;
}

std::vector<ComposerDraft::Part> AgentSession::distinctNumbers(
    const std::vector<ComposerDraft::Part>& parts, const std::vector<std::shared_ptr<const ComposerToken>>& alongside) {
    using Image = ComposerToken::Kind::Image;
    // Which pill holds each number; the first one keeps it. Pills are told apart by identity.
    std::map<std::int64_t, const ComposerToken*> numbers;
    for (const auto& token : alongside) {
        if (const auto* image = token ? token->kind().as<Image>() : nullptr) {
            numbers.emplace(image->number, token.get());
        }
    }
    std::map<const ComposerToken*, std::shared_ptr<const ComposerToken>> replacements;
    std::vector<ComposerDraft::Part> result;
    result.reserve(parts.size());
    for (const auto& part : parts) {
        const ComposerToken* token = part.tokenValue();
        const auto* image = token != nullptr ? token->kind().as<Image>() : nullptr;
        if (image == nullptr) {
            result.push_back(part);
            continue;
        }
        if (auto replaced = replacements.find(token); replaced != replacements.end()) {
            result.push_back(ComposerDraft::Part::token(replaced->second));
            continue;
        }
        auto holder = numbers.find(image->number);
        if (sentImageNumber_ < image->number && (holder == numbers.end() || holder->second == token)) {
            numbers[image->number] = token;
            result.push_back(part);
            continue;
        }
        imageNumber_ = std::max(imageNumber_, numbers.empty() ? std::int64_t{0} : numbers.rbegin()->first);
        imageNumber_ = std::max({imageNumber_, sentImageNumber_, draft_.highestImageNumber()}) + 1;
        auto fresh = ComposerToken::make(ComposerToken::Kind::image(imageNumber_, image->image), token->thumbnail());
        numbers[imageNumber_] = fresh.get();
        replacements[token] = fresh;
        result.push_back(ComposerDraft::Part::token(std::move(fresh)));
    }
    return result;
}

void AgentSession::send(const std::string& text, const std::vector<agent::AgentReference>& references,
                        const std::vector<agent::MessageImage>& images) {
    std::string trimmed = TextRules::trimmed(text);
    if (trimmed.empty() || !canSend()) {
        return;
    }
    std::vector<std::string> titles;
    for (const auto& reference : references) {
        titles.push_back(reference.title);
    }
    std::string prompt = trimmed;
    if (auto block = agent::AgentReference::block(references)) {
        prompt = *block + "\n\n" + trimmed;
    }
    if (isMock_) {
        append(AgentRow::Kind::user(trimmed, titles));
        append(AgentRow::Kind::notice("Not sent. The agent is not connected in this build."));
        return;
    }
    if (!install_) {
        return;
    }
    std::optional<LoadedSkill> skill;
    std::optional<std::string> skillError;
    if (hub_ == nullptr) {
        skillError = "The chat's project is closed.";
    } else {
        try {
            skill = hub_->loadSkill();
        } catch (const std::exception& error) {
            skillError = error.what();
        }
    }
    std::shared_ptr<AgentHost> old;
    if (needsRestart(skill ? std::optional<PromptText>(skill->prompt) : std::nullopt)) {
        old = releaseHost(true);
    } else {
        old = exiting_;
    }
    exiting_.reset();
    append(AgentRow::Kind::user(trimmed, titles));
    if (harness_ == agent::Harness::claude) {
        pendingPrompts_.push_back(prompt);
    }
    setLastPrompt(foldedOnto(trimmed));
    setBusy(true);
    if (host_) {
        host_->send(prompt, images);
        return;
    }
    int captured = epoch_;
    CLIInstall install = *install_;
    auto launch = [this, captured, prompt, images, install, skill, skillError] {
        if (epoch_ == captured) {
            spawnAndSend(prompt, images, install, skill, skillError, captured);
        }
    };
    if (old) {
        old->whenExited(exitWait, this, launch);
    } else {
        QTimer::singleShot(0, this, launch);
    }
}

void AgentSession::startFailure(const std::string& message, const std::string& prompt, int epoch) {
    if (epoch != epoch_) {
        return;
    }
    append(AgentRow::Kind::notice("Could not start " + agentName(harness_), message));
    std::erase(pendingPrompts_, prompt);
    setBusy(false);
}

void AgentSession::spawnAndSend(const std::string& prompt, const std::vector<agent::MessageImage>& images,
                                const CLIInstall& install, const std::optional<LoadedSkill>& skill,
                                const std::optional<std::string>& skillError, int epoch) {
    auto transcript = transcriptFile();
    if (skillError || !skill) {
        startFailure(skillError.value_or(std::string()), prompt, epoch);
        return;
    }
    struct Prepared {
        std::optional<std::string> error;
        std::string systemPrompt;
        bool resume = false;
        double baseline = 0;
    };
    ProjectStore* store = hub_ != nullptr ? &hub_->store() : nullptr;
    agent::ConversationScope scope = scope_;
    std::string skillText = skill->prompt.text;
    AgentIO::run(
        this,
        [store, scope, skillText, transcript]() {
            Prepared prepared;
            try {
                if (store == nullptr) {
                    throw std::runtime_error("The chat's project is closed.");
                }
                auto context = agent::ConversationContext::load(scope, *store);
                prepared.systemPrompt = agent::ConversationContext::systemPrompt(skillText, context);
                std::error_code error;
                if (transcript && std::filesystem::exists(*transcript, error)) {
                    prepared.resume = true;
                    prepared.baseline = agent::TranscriptReader::lastCostTotal(*transcript, costWindow).value_or(0);
                }
            } catch (const std::exception& error) {
                prepared.error = error.what();
            }
            return prepared;
        },
        [this, prompt, images, install, skill, epoch](Prepared prepared) {
            if (prepared.error) {
                startFailure(*prepared.error, prompt, epoch);
                return;
            }
            if (epoch != epoch_) {
                return;
            }
            if (host_) {
                host_->send(prompt, images);
                return;
            }
            if (harness_ == agent::Harness::codex) {
                startCodex(prompt, images, install, prepared.systemPrompt, *skill);
                return;
            }
            std::optional<std::string> resume;
            if (prepared.resume && sessionID_) {
                resume = sessionID_;
                costBaseline_ = prepared.baseline;
            } else {
                costBaseline_ = 0.0;
                adopt(sessionID_ ? *sessionID_ : TextRules::lowercased(UUID::make()));
            }
            auto mode = permissionMode();
            auto model = checkedModel();
            std::vector<std::string> arguments;
            try {
                arguments = agent::ClaudeLaunch::arguments(mode, prepared.systemPrompt, resume, sessionID_, model);
            } catch (const std::exception& error) {
                startFailure(error.what(), prompt, epoch);
                return;
            }
            int generation = ++generation_;
            auto environment = agent::ClaudeLaunch::environment(
                install.environment, cwd_, hub_ != nullptr ? hub_->toolsDirectoryOffPath() : std::nullopt);
            auto host = ClaudeHost::make(
                install.executable, cwd_, std::move(arguments), std::move(environment),
                eventHandler(generation), exitHandler(generation),
                this);
            try {
                host->lines()->start();
            } catch (const std::exception& error) {
                startFailure(error.what(), prompt, epoch);
                return;
            }
            host_ = host;
            launched_ = Launched{model, std::string(agent::cliMode(mode)), skill->prompt};
            hostStale_ = false;
            noteHost();
            if (skill->fallback) {
                append(AgentRow::Kind::notice("Running the Adaptive skill", *skill->fallback));
            }
            host->sendTurn(prompt, images);
        });
}

LineProcess::OnEvent AgentSession::eventHandler(int generation) {
    return [weak = QPointer<AgentSession>(this), generation](const agent::AgentEvent& event) {
        if (weak) {
            weak->handle(event, generation);
        }
    };
}

LineProcess::OnExit AgentSession::exitHandler(int generation) {
    return [weak = QPointer<AgentSession>(this), generation](std::int32_t status, const std::string& text) {
        if (weak) {
            weak->exited(generation, status, text);
        }
    };
}

void AgentSession::startCodex(const std::string& prompt, const std::vector<agent::MessageImage>& images,
                              const CLIInstall& install, const std::string& instructions, const LoadedSkill& loaded) {
    agent::CodexClient::Settings settings;
    settings.cwd = cwd_.string();
    settings.model = checkedModel();
    settings.instructions = agent::CodexLaunch::developerInstructions(instructions);
    settings.resume = sessionID_;
    if (sessionID_) {
        settings.context = CodexInstructions::context(settings.instructions, *sessionID_);
    }
    settings.version = CodexQueryRun::version();
    CodexModelCatalog* catalog = hub_ != nullptr ? hub_->codexModels() : nullptr;
    settings.defaultModel = defaultCodexModel(catalog != nullptr ? catalog->models() : agent::CodexModels::fallback);
    // The turn's images go into a folder of their own inside the private scratch folder; a
    // scratch folder that is not this user's alone is never written to.
    std::filesystem::path folder;
    try {
        folder = AgentContext::scratch() /
                 ("codex-images-" + AgentContext::key(cwd_, scope_) + "-" + UUID::make().substr(0, 8));
    } catch (const std::exception& error) {
        startFailure(error.what(), prompt, epoch_);
        return;
    }
    int generation = ++generation_;
    auto environment = agent::CodexLaunch::environment(install.environment, cwd_,
                                                       hub_ != nullptr ? hub_->toolsDirectoryOffPath() : std::nullopt);
    auto host = CodexHost::make(
        install, cwd_, std::move(environment), std::move(settings), std::move(folder),
        eventHandler(generation), exitHandler(generation),
        this);
    costBaseline_.reset();
    try {
        host->start();
    } catch (const std::exception& error) {
        startFailure(error.what(), prompt, epoch_);
        return;
    }
    host_ = host;
    launched_ = Launched{checkedModel(), std::string(agent::cliMode(permissionMode())), loaded.prompt};
    hostStale_ = false;
    noteHost();
    if (loaded.fallback) {
        append(AgentRow::Kind::notice("Running the Adaptive skill", *loaded.fallback));
    }
    host->send(prompt, images);
}

bool AgentSession::needsRestart(const std::optional<PromptText>& prompt) const {
    if (!host_) {
        return false;
    }
    if (hostStale_) {
        return true;
    }
    if (!launched_) {
        return false;
    }
    if (launched_->model != checkedModel()) {
        return true;
    }
    if (harness_ == agent::Harness::claude && launched_->cliMode != agent::cliMode(permissionMode())) {
        return true;
    }
    return !prompt || *prompt != launched_->prompt;
}

std::shared_ptr<AgentHost> AgentSession::releaseHost(bool sparingTurn) {
    if (!host_) {
        detachHost();
        return nullptr;
    }
    bool lingers = hasRunningJobs() || host_->hasBackgroundTasks() || (sparingTurn && host_->turnOpen());
    auto host = detachHost();
    if (lingers) {
        if (hub_ != nullptr) {
            hub_->linger(host);
        }
        return nullptr;
    }
    host->terminate();
    return host;
}

bool AgentSession::hasRunningJobs() const {
    if (!host_ || host_->processIdentifier() <= 0) {
        return false;
    }
    AgentHome* home = hub_ != nullptr ? hub_->home() : nullptr;
    if (home == nullptr) {
        return true;
    }
    return home->hasRunningJobs(host_->processIdentifier()).value_or(true);
}

std::shared_ptr<AgentHost> AgentSession::detachHost() {
    if (!host_) {
        return nullptr;
    }
    ++generation_;
    auto host = std::move(host_);
    host_.reset();
    launched_.reset();
    hostStale_ = false;
    endTurn(false);
    if (!tasks_.empty()) {
        setTasks({});
    }
    return host;
}

void AgentSession::retireProcess() {
    if (isWorking()) {
        return;
    }
    auto host = detachHost();
    if (!host) {
        return;
    }
    host->terminate();
    exiting_ = host;
    QPointer<AgentSession> weak(this);
    std::weak_ptr<AgentHost> retired = host;
    host->whenExited(exitWait, this, [weak, retired] {
        if (weak && weak->exiting_ && weak->exiting_ == retired.lock()) {
            weak->exiting_.reset();
        }
    });
}

// Events.


void AgentSession::handle(const agent::AgentEvent& event, int generation) {
    if (generation != generation_) {
        return;
    }
    using E = agent::AgentEvent;
    if (const auto* session = event.as<E::Session>()) {
        reported(session->id, session->model);
        if (!busy_) {
            setBusy(true);
        }
    } else if (const auto* permission = event.as<E::Permission>()) {
        flushText();
        decidePermission(permission->request);
    } else if (const auto* question = event.as<E::Question>()) {
        flushText();
        std::size_t row = append(AgentRow::Kind::question(QuestionCard{question->request}));
        requestRows_[question->request.requestID] = row;
        openRequests_.insert(question->request.requestID);
        updateAsking();
    } else if (const auto* resolved = event.as<E::RequestResolved>()) {
        withdraw(resolved->requestID);
    } else if (const auto* notice = event.as<E::Notice>()) {
        append(AgentRow::Kind::notice(notice->text, notice->detail));
    } else if (event.as<E::MessageStart>() != nullptr) {
        flushText();
        liveText_.clear();
    } else if (const auto* start = event.as<E::BlockStart>()) {
        if (const auto* tool = start->kind.as<E::BlockKind::ToolUse>()) {
            if (!toolRows_.contains(tool->id)) {
                toolRows_[tool->id] = append(AgentRow::Kind::tool(ToolCall{tool->name, "", ""}));
            }
        } else if (start->kind.as<E::BlockKind::Text>() != nullptr) {
            liveText_[start->index] = append(AgentRow::Kind::text("", true));
        }
    } else if (const auto* delta = event.as<E::TextDelta>()) {
        auto live = liveText_.find(delta->index);
        if (live != liveText_.end()) {
            pendingText_[live->second] += delta->text;
            scheduleFlush();
        }
    } else if (event.as<E::BlockStop>() != nullptr) {
        flushText();
    } else if (const auto* message = event.as<E::Message>()) {
        flushText();
        absorb(PreparedMessage(message->message, root_.string(), cliPath()), true);
    } else if (const auto* ended = event.as<E::TurnEnded>()) {
        finish(ended->result);
    } else if (const auto* unsupported = event.as<E::UnsupportedRequest>()) {
        if (host_) {
            host_->refuse(unsupported->requestID, unsupported->subtype);
        }
    } else if (const auto* tasks = event.as<E::BackgroundTasks>()) {
        updateTasks(tasks->tasks);
    } else if (const auto* progress = event.as<E::TaskProgress>()) {
        auto entry = std::find_if(tasks_.begin(), tasks_.end(),
                                  [&](const TaskActivity& task) { return task.task.id == progress->id; });
        if (entry != tasks_.end() && entry->activity != progress->activity) {
            auto changed = tasks_;
            changed[static_cast<std::size_t>(entry - tasks_.begin())].activity = progress->activity;
            setTasks(std::move(changed));
        }
    } else if (const auto* taskEnd = event.as<E::TaskEnded>()) {
        taskEnded(taskEnd->id, taskEnd->outcome, taskEnd->summary);
    }
}

void AgentSession::decidePermission(const agent::PermissionRequest& request) {
    agent::PermissionMode mode = agent::PermissionMode::default_;
    std::optional<std::string> toolPath;
    if (hub_ != nullptr) {
        if (hub_->home() == nullptr) {
            hub_->syncPermissionMode();
        }
        mode = hub_->permissionMode();
        toolPath = hub_->toolPath();
    }
    auto policy = PermissionStorage::policy(mode, cwd_, root_, toolPath);
    // A request that grants more than it shows is never answered by an earlier "always allow".
    bool allowed = policy.decide(request) == agent::PermissionPolicy::Decision::allow ||
                   (!request.alwaysAsk && alwaysAllowed_.contains(AlwaysAllowKey::of(request)));
    if (allowed) {
        if (host_) {
            host_->answer(request, PermissionCard::Answer::allowed);
        }
        return;
    }
    std::size_t row = append(AgentRow::Kind::permission(PermissionCard{request}));
    requestRows_[request.requestID] = row;
    openRequests_.insert(request.requestID);
    updateAsking();
}

void AgentSession::scheduleFlush() {
    if (flushScheduled_) {
        return;
    }
    flushScheduled_ = true;
    QTimer::singleShot(flushMilliseconds, this, [this] { flushText(); });
}

void AgentSession::flushText() {
    flushScheduled_ = false;
    if (pendingText_.empty()) {
        return;
    }
    for (const auto& [row, text] : pendingText_) {
        if (row < rows_.size()) {
            if (auto* live = rows_[row].kind.as<AgentRow::Kind::Text>(); live != nullptr && live->streaming) {
                live->text += text;
            }
        }
    }
    pendingText_.clear();
    emit rowsChanged();
    bumpRevision();
}

void AgentSession::answer(const std::string& requestID, PermissionCard::Answer answer) {
    auto found = requestRows_.find(requestID);
    if (found == requestRows_.end() || found->second >= rows_.size()) {
        return;
    }
    auto* card = rows_[found->second].kind.as<PermissionCard>();
    if (card == nullptr || card->answer) {
        return;
    }
    card->answer = answer;
    openRequests_.erase(requestID);
    updateAsking();
    if (answer == PermissionCard::Answer::alwaysAllowed) {
        alwaysAllowed_.insert(AlwaysAllowKey::of(card->request));
    }
    auto request = card->request;
    emit rowsChanged();
    bumpRevision();
    if (host_) {
        host_->answer(request, answer);
    }
}

void AgentSession::answerQuestion(const std::string& requestID, const QuestionCard::Answer& answer) {
    auto found = requestRows_.find(requestID);
    if (found == requestRows_.end() || found->second >= rows_.size()) {
        return;
    }
    auto* card = rows_[found->second].kind.as<QuestionCard>();
    if (card == nullptr || card->answer) {
        return;
    }
    card->answer = answer;
    openRequests_.erase(requestID);
    updateAsking();
    auto request = card->request;
    emit rowsChanged();
    bumpRevision();
    if (host_) {
        host_->answer(request, answer);
    }
}

void AgentSession::withdraw(const std::string& requestID) {
    auto found = requestRows_.find(requestID);
    if (found == requestRows_.end()) {
        return;
    }
    openRequests_.erase(requestID);
    updateAsking();
    if (found->second >= rows_.size()) {
        return;
    }
    auto& kind = rows_[found->second].kind;
    bool changed = false;
    if (auto* card = kind.as<PermissionCard>(); card != nullptr && !card->answer) {
        card->answer = PermissionCard::Answer::withdrawn;
        changed = true;
    } else if (auto* question = kind.as<QuestionCard>(); question != nullptr && !question->answer) {
        question->answer = QuestionCard::Answer::withdrawn();
        changed = true;
    }
    if (changed) {
        emit rowsChanged();
        bumpRevision();
    }
}

void AgentSession::endTurn(bool interrupted) {
    flushText();
    for (const auto& [index, row] : liveText_) {
        if (row < rows_.size()) {
            if (auto* text = rows_[row].kind.as<AgentRow::Kind::Text>(); text != nullptr && text->streaming) {
                text->streaming = false;
            }
        }
    }
    liveText_.clear();
    for (const auto& [id, row] : toolRows_) {
        if (row < rows_.size()) {
            if (auto* call = rows_[row].kind.as<ToolCall>(); call != nullptr && call->state == ToolCall::State::running) {
                call->state = interrupted ? ToolCall::State::failed : ToolCall::State::done;
            }
        }
    }
    std::vector<std::string> ids;
    for (const auto& [id, row] : requestRows_) {
        ids.push_back(id);
    }
    for (const auto& id : ids) {
        withdraw(id);
    }
    setBusy(false);
    emit rowsChanged();
    bumpRevision();
}

std::string AgentSession::clippedError(const std::string& text) {
    if (TextRules::graphemeCount(text) <= errorLimit) {
        return text;
    }
    return TextRules::graphemePrefix(text, errorLimit) + "…";
}

void AgentSession::finish(const agent::TurnResult& result) {
    std::optional<double> cost;
    if (result.totalCostUSD) {
        double total = *result.totalCostUSD;
        if (costBaseline_ && *costBaseline_ <= total) {
            cost = total - *costBaseline_;
        }
        costBaseline_ = total;
    }
    auto started = turnStarted_;
    noteHost();
    bool interrupted = result.wasInterrupted();
    endTurn(interrupted);
    if (started && hub_ != nullptr) {
        // The owner names the icons whose builds changed since shortly before the turn; without
        // an owner a set chat looks at every icon of its set.
        std::optional<std::set<std::string>> touched;
        if (AgentHome* home = hub_->home()) {
            touched = home->iconsWithBuilds(*started - std::chrono::seconds(2));
        }
        auto packages = BuiltPackage::made(hub_->store(), scope_, hosts_, touched, *started);
        if (!packages.empty()) {
            append(AgentRow::Kind::builds(std::move(packages)));
        }
    }
    TurnFooter footer;
    footer.durationMs = result.durationMs;
    footer.cost = cost;
    if (!cost && result.tokens) {
        footer.tokens = result.tokens->total;
    }
    footer.stopped = interrupted;
    if (result.isError && !interrupted) {
        footer.error = clippedError(result.text && !result.text->empty() ? *result.text : result.subtype);
    }
    append(AgentRow::Kind::footer(footer));
    if (transcriptDirty_) {
        transcriptDirty_ = false;
        readTranscript();
    }
    if (harness_ == agent::Harness::codex && sessionID_ && hub_ != nullptr) {
        if (CodexThreadCatalog* threads = hub_->codexThreads()) {
            threads->touch(*sessionID_);
        }
    }
    refreshSessions();
}

void AgentSession::updateTasks(const std::vector<agent::BackgroundTask>& reported) {
    std::vector<TaskActivity> result;
    for (const auto& entry : tasks_) {
        bool listed = std::any_of(reported.begin(), reported.end(),
                                  [&](const agent::BackgroundTask& task) { return task.id == entry.task.id; });
        if (entry.outcome || listed) {
            result.push_back(entry);
        }
    }
    for (const auto& task : reported) {
        bool present = std::any_of(result.begin(), result.end(),
                                   [&](const TaskActivity& entry) { return entry.task.id == task.id; });
        if (!present) {
            result.push_back(TaskActivity{task, std::chrono::system_clock::now()});
        }
    }
    if (std::none_of(result.begin(), result.end(), [](const TaskActivity& entry) { return !entry.outcome; })) {
        result.clear();
    }
    setTasks(std::move(result));
}

void AgentSession::taskEnded(const std::string& id, agent::TaskOutcome outcome,
                             const std::optional<std::string>& summary) {
    auto changed = tasks_;
    auto entry = std::find_if(changed.begin(), changed.end(), [&](const TaskActivity& task) { return task.task.id == id; });
    if (entry == changed.end() || entry->outcome) {
        return;
    }
    if (outcome == agent::TaskOutcome::completed) {
        changed.erase(entry);
    } else {
        entry->outcome = outcome;
        std::string text = std::string(agent::BackgroundTask::noun(entry->task.kind)) + " " +
                           (outcome == agent::TaskOutcome::failed ? "failed" : "stopped");
        if (!entry->task.description.empty()) {
            text += " · " + entry->task.description;
        }
        std::optional<std::string> detail = summary;
        if (detail && *detail == entry->task.description) {
            detail.reset();
        }
        append(AgentRow::Kind::notice(text, detail));
    }
    if (std::none_of(changed.begin(), changed.end(), [](const TaskActivity& task) { return !task.outcome; })) {
        changed.clear();
    }
    setTasks(std::move(changed));
}

void AgentSession::exited(int generation, std::int32_t status, const std::string& stderrText) {
    if (generation != generation_) {
        return;
    }
    // The exit names the end of this host: later events of it can no longer reach the chat.
    ++generation_;
    host_.reset();
    launched_.reset();
    hostStale_ = false;
    endTurn(false);
    std::vector<agent::BackgroundTask::Kind> unfinished;
    for (const auto& entry : tasks_) {
        if (!entry.outcome) {
            unfinished.push_back(entry.task.kind);
        }
    }
    if (!tasks_.empty()) {
        setTasks({});
    }
    std::string line = lastNonEmptyLine(stderrText);
    append(AgentRow::Kind::notice(agentName(harness_) + " stopped (exit " + std::to_string(status) + ")",
                                  line.empty() ? std::nullopt : std::optional<std::string>(line)));
    if (!unfinished.empty()) {
        append(AgentRow::Kind::notice(agent::BackgroundTask::count(unfinished) + " did not finish"));
    }
    readTranscript();
}

void AgentSession::absorb(const PreparedMessage& message, bool live) {
    knownUUIDs_.insert(message.uuid);
    if (message.sidechain) {
        return;
    }
    if (!message.prompt) {
        for (const auto& block : message.blocks) {
            if (const auto* text = block.as<PreparedMessage::Block::Text>()) {
                bool closed = false;
                if (live) {
                    for (auto it = liveText_.begin(); it != liveText_.end(); ++it) {
                        if (it->second >= rows_.size()) {
                            continue;
                        }
                        auto* row = rows_[it->second].kind.as<AgentRow::Kind::Text>();
                        if (row != nullptr && row->streaming) {
                            rows_[it->second].kind = AgentRow::Kind::text(text->text, false);
                            liveText_.erase(it);
                            emit rowsChanged();
                            bumpRevision();
                            closed = true;
                            break;
                        }
                    }
                }
                if (!closed && !text->blank) {
                    append(AgentRow::Kind::text(text->text, false));
                }
            } else if (const auto* use = block.as<PreparedMessage::Block::ToolUse>()) {
                auto found = toolRows_.find(use->id);
                ToolCall* call = found != toolRows_.end() && found->second < rows_.size()
                                     ? rows_[found->second].kind.as<ToolCall>()
                                     : nullptr;
                if (call != nullptr) {
                    call->summary = use->summary;
                    call->input = use->detail;
                    emit rowsChanged();
                    bumpRevision();
                } else {
                    toolRows_[use->id] = append(AgentRow::Kind::tool(ToolCall{use->name, use->summary, use->detail}));
                }
            } else if (const auto* result = block.as<PreparedMessage::Block::ToolResult>()) {
                auto found = toolRows_.find(result->id);
                ToolCall* call = found != toolRows_.end() && found->second < rows_.size()
                                     ? rows_[found->second].kind.as<ToolCall>()
                                     : nullptr;
                if (call != nullptr) {
                    call->result = result->result;
                    call->state = result->failed ? ToolCall::State::failed : ToolCall::State::done;
                    emit rowsChanged();
                    bumpRevision();
                }
            }
        }
        return;
    }
    if (live) {
        return;
    }
    if (const auto* shown = message.prompt->as<PreparedMessage::Prompt::Shown>()) {
        append(AgentRow::Kind::user(shown->text, shown->references));
    } else if (message.prompt->as<PreparedMessage::Prompt::Interruption>() != nullptr) {
        append(AgentRow::Kind::notice("Stopped"));
    }
}

// Activation, agent choice and session switching.

agent::Harness AgentSession::globalHarness() const {
    return hub_ != nullptr ? hub_->storedHarness() : agent::Harness::claude;
}

void AgentSession::setOutdated(std::optional<std::string> text) {
    if (assign(outdated_, std::move(text))) {
        emit outdatedChanged();
    }
}

void AgentSession::setVisibleLimit(int limit) {
    if (assign(visibleLimit_, limit)) {
        emit visibleLimitChanged();
    }
}

void AgentSession::show() {
    offScreen_ = false;
    if (!activated_) {
        activate();
        return;
    }
    if (isMock_ || watcher_) {
        return;
    }
    refreshSessions();
    if (harness_ == agent::Harness::claude && folder_) {
        startWatcher();
        if (busy_) {
            transcriptDirty_ = true;
        } else {
            readTranscript();
        }
    }
}

void AgentSession::activate() {
    if (activated_) {
        return;
    }
    activated_ = true;
    if (isMock_) {
        rows_ = MockAgent::rows();
        nextRowID_ = static_cast<int>(rows_.size());
        emit rowsChanged();
        if (assign(isEmpty_, rows_.empty())) {
            emit isEmptyChanged();
        }
        setTasks(MockAgent::tasks());
        setStatus(Status::ready);
        bumpRevision();
        return;
    }
    setStatus(Status::locating);
    setLoadingHistory(true);
    if (hub_ != nullptr) {
        if (CodexModelCatalog* models = hub_->codexModels()) {
            models->load();
        }
    }
    agent::Harness global = globalHarness();
    setHarness(global);
    int captured = epoch_;
    ProjectStore* store = hub_ != nullptr ? &hub_->store() : nullptr;
    auto read = [scope = scope_, store]() -> agent::ConversationScope::StoredChat {
        if (store == nullptr) {
            return {};
        }
        try {
            return scope.storedChat(*store);
        } catch (const std::exception&) {
            return {};
        }
    };
    runOnStore(read, [this, global, captured](agent::ConversationScope::StoredChat stored) {
        agent::Harness chosen = stored.harness.value_or(global);
        setHarness(chosen);
        auto currentOf = [&stored](agent::Harness harness) -> std::optional<std::string> {
            auto found = stored.current.find(harness);
            return found != stored.current.end() ? std::optional<std::string>(found->second) : std::nullopt;
        };
        std::optional<std::string> current = currentOf(chosen);
        for (const auto& [harness, ids] : stored.sessions) {
            std::vector<std::string> merged;
            for (const auto& id : histories_[harness]) {
                if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
                    merged.push_back(id);
                }
            }
            merged.insert(merged.end(), ids.begin(), ids.end());
            histories_[harness] = std::move(merged);
        }
        if (epoch_ == captured) {
            persistedID_ = current;
            if (wanted_ && current != wanted_->id) {
                Wanted wanted = *wanted_;
                setHarness(wanted.harness);
                persistedID_ = currentOf(wanted.harness);
                adopt(wanted.id);
                persist(wanted.id);
            } else if (current) {
                adopt(*current);
            } else {
                setSessionID(std::nullopt);
            }
            wanted_.reset();
        } else {
            // New Session was pressed while the record was read: the stored session is not
            // resumed, and it stays only in the history.
            if (current) {
                persistedID_ = current;
                persist(std::nullopt);
            }
            setHarness(globalHarness());
        }
        settled_ = true;
        locate(false);
    });
}

void AgentSession::locate(bool force) {
    agent::Harness harness = harness_;
    CLILocator* locator = hub_ != nullptr ? &hub_->locator() : &CLILocator::shared();
    AgentIO::run(
        this, [locator, harness, force] { return locator->resolve(harness, force); },
        [this, locator, harness, force](std::optional<CLIInstall> install) {
            if (harness_ != harness) {
                return;
            }
            if (!install) {
                setOutdated(std::nullopt);
                setStatus(Status::notInstalled);
                setLoadingHistory(false);
                return;
            }
            auto ready = [this](CLIInstall found) {
                setOutdated(std::nullopt);
                install_ = std::move(found);
                setStatus(Status::ready);
                loadHistory();
            };
            if (harness != agent::Harness::codex) {
                ready(std::move(*install));
                return;
            }
            AgentIO::run(
                this, [locator, install, force] { return locator->codexVersion(*install, force); },
                [this, harness, install, ready](std::optional<std::vector<int>> version) {
                    if (harness_ != harness) {
                        return;
                    }
                    if (version && !CodexVersion::isSupported(*version)) {
                        setOutdated(CodexVersion::text(*version));
                        setStatus(Status::notInstalled);
                        setLoadingHistory(false);
                        return;
                    }
                    ready(*install);
                });
        });
}

void AgentSession::loadHistory() {
    if (harness_ == agent::Harness::claude && install_) {
        if (!folder_) {
            watchTranscripts(*install_);
        } else {
            readTranscript();
        }
        return;
    }
    // Codex threads are not read back yet: their history is complete once the agent is known.
    finishHistory();
}

void AgentSession::finishHistory() {
    if (historyLoaded_) {
        return;
    }
    historyLoaded_ = true;
    setLoadingHistory(false);
    if (wanted_) {
        Wanted wanted = *wanted_;
        wanted_.reset();
        switchSession(wanted.id, wanted.harness);
        if (!historyLoaded_) {
            return;
        }
    }
    bumpRevision();
    refreshSessions();
}

// The list of past sessions.

void AgentSession::refreshSessions() {
    if (isMock_ || !settled_) {
        return;
    }
    auto ids = histories_;
    if (sessionID_) {
        auto& list = ids[harness_];
        if (std::find(list.begin(), list.end(), *sessionID_) == list.end()) {
            list.push_back(*sessionID_);
        }
    }
    std::vector<std::string> claudeIDs = ids[agent::Harness::claude];
    std::vector<std::string> codexIDs = ids[agent::Harness::codex];
    QPointer<CodexThreadCatalog> catalog(hub_ != nullptr ? hub_->codexThreads() : nullptr);
    int number = ++listing_;
    QPointer<AgentSession> self(this);

    auto codexStep = [self, catalog, codexIDs, number](std::vector<agent::SessionSummary> entries) {
        if (codexIDs.empty() || !catalog) {
            self->publishSessions(number, std::move(entries));
            return;
        }
        catalog->summaries(codexIDs, false,
                           [self, codexIDs, number, entries = std::move(entries)](CodexThreadCatalog::Answer answer) mutable {
                               if (!self) {
                                   return;
                               }
                               for (const std::string& id : codexIDs) {
                                   if (auto found = answer.found.find(id); found != answer.found.end()) {
                                       entries.push_back(found->second);
                                   }
                               }
                               self->publishSessions(number, std::move(entries));
                           });
    };
    if (claudeIDs.empty()) {
        codexStep({});
        return;
    }
    claudeSessionsFolder([self, claudeIDs, titles = titles_, codexStep](std::optional<std::filesystem::path> folder) {
        if (!self) {
            return;
        }
        if (!folder) {
            codexStep({});
            return;
        }
        AgentIO::run(
            self.data(),
            [claudeIDs, titles, folder = *folder] {
                std::vector<agent::SessionSummary> entries;
                try {
                    for (const std::string& id : claudeIDs) {
                        auto known = titles.find(id);
                        auto summary = agent::SessionSummary::read(
                            id, folder, known != titles.end() ? std::optional<std::string>(known->second) : std::nullopt);
                        if (summary) {
                            entries.push_back(std::move(*summary));
                        }
                    }
                } catch (const std::exception&) {
                    entries.clear();
                }
                return entries;
            },
            codexStep);
    });
}

void AgentSession::publishSessions(int number, std::vector<agent::SessionSummary> entries) {
    if (number != listing_) {
        return;
    }
    for (const auto& entry : entries) {
        if (entry.harness == agent::Harness::claude && entry.title) {
            titles_[entry.id] = *entry.title;
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const agent::SessionSummary& a, const agent::SessionSummary& b) { return a.modified > b.modified; });
    if (assign(sessions_, std::move(entries))) {
        emit sessionsChanged();
    }
}

void AgentSession::claudeSessionsFolder(std::function<void(std::optional<std::filesystem::path>)> done) {
    if (folder_) {
        done(folder_);
        return;
    }
    if (claudeListFolder_) {
        done(claudeListFolder_);
        return;
    }
    CLILocator* locator = hub_ != nullptr ? &hub_->locator() : &CLILocator::shared();
    AgentIO::run(
        this,
        [locator, cwd = cwd_.string()]() -> std::pair<bool, std::optional<std::filesystem::path>> {
            std::optional<CLIInstall> install;
            try {
                install = locator->resolve(agent::Harness::claude, false);
            } catch (const std::exception&) {
            }
            if (!install) {
                return {false, std::nullopt};
            }
            try {
                auto configDir = agent::ClaudeTranscript::configDir(
                    std::map<std::string, std::string>(install->environment.begin(), install->environment.end()));
                return {true, agent::ClaudeTranscript::folder(cwd, configDir)};
            } catch (const std::exception&) {
                return {true, std::nullopt};
            }
        },
        [this, done = std::move(done)](std::pair<bool, std::optional<std::filesystem::path>> result) {
            if (result.first) {
                claudeListFolder_ = result.second;
            }
            done(result.second);
        });
}

// Following the Claude transcript.

void AgentSession::watchTranscripts(const CLIInstall& install) {
    auto configDir = agent::ClaudeTranscript::configDir(
        std::map<std::string, std::string>(install.environment.begin(), install.environment.end()));
    // Finding the folder may list the configuration's projects folder: off the GUI thread too.
    AgentIO::run(
        this,
        [cwd = cwd_.string(), configDir] {
            auto folder = agent::ClaudeTranscript::folder(cwd, configDir);
            std::error_code ignored;
            std::filesystem::create_directories(folder, ignored);
            return folder;
        },
        [this](std::filesystem::path folder) {
            folder_ = std::move(folder);
            startWatcher();
            readTranscript();
        });
}

void AgentSession::startWatcher() {
    if (!folder_ || watcher_ || offScreen_) {
        return;
    }
    // The watcher's thread ends before this object does (stopWatcher in the destructor), so the
    // handler may post to it; the guard drops a report that arrives after it is gone.
    AgentSession* self = this;
    QPointer<AgentSession> weak(this);
    watcher_ = std::make_unique<TranscriptWatcher>(*folder_, [self, weak](std::set<std::string> names) {
        QMetaObject::invokeMethod(
            self,
            [weak, names = std::move(names)] {
                if (weak) {
                    weak->transcriptChanged(names);
                }
            },
            Qt::QueuedConnection);
    });
    watcher_->start();
}

void AgentSession::stopWatcher() {
    if (watcher_) {
        watcher_->stop();
        watcher_.reset();
    }
}

void AgentSession::transcriptChanged(const std::set<std::string>& names) {
    if (!sessionID_ || !names.contains(*sessionID_ + ".jsonl")) {
        return;
    }
    if (busy_) {
        transcriptDirty_ = true;
    } else {
        readTranscript();
    }
}

void AgentSession::readTranscript() {
    auto file = transcriptFile();
    if (!file) {
        finishHistory();
        return;
    }
    if (reading_) {
        readAgain_ = true;
        return;
    }
    reading_ = true;
    struct Read {
        agent::TranscriptReader reader;
        std::vector<PreparedMessage> messages;
    };
    int epoch = epoch_;
    AgentIO::run(
        this,
        [reader = reader_, file = *file, root = cwd_.string(), cli = cliPath()]() mutable -> std::optional<Read> {
            try {
                std::error_code error;
                if (!std::filesystem::exists(file, error)) {
                    return Read{reader, {}};
                }
                auto update = reader.readNew(file);
                auto messages = PreparedMessage::history(update.records, root, cli, 64);
                return Read{std::move(reader), std::move(messages)};
            } catch (const std::exception&) {
                return std::nullopt;
            }
        },
        [this, file = *file, epoch](std::optional<Read> result) {
            reading_ = false;
            if (transcriptFile() != file || epoch_ != epoch) {
                // The chat moved on to another transcript (or began its conversation again)
                // while this one was read: read the current one instead.
                readAgain_ = false;
                readTranscript();
                return;
            }
            if (result) {
                reader_ = std::move(result->reader);
                auto interval = Perf::begin("historyIngest");
                ingest(result->messages);
                Perf::end("historyIngest", interval);
            }
            finishHistory();
            if (readAgain_) {
                readAgain_ = false;
                readTranscript();
            }
        });
}

void AgentSession::ingest(const std::vector<PreparedMessage>& messages) {
    if (messages.empty()) {
        return;
    }
    bool typedElsewhere = false;
    for (const auto& message : messages) {
        if (knownUUIDs_.contains(message.uuid)) {
            continue;
        }
        if (historyLoaded_ && message.sentText) {
            auto sent = std::find(pendingPrompts_.begin(), pendingPrompts_.end(), *message.sentText);
            if (sent != pendingPrompts_.end()) {
                // Its row was shown when it was sent; older prompts that never showed up are
                // given up on.
                pendingPrompts_.erase(pendingPrompts_.begin(), sent + 1);
                knownUUIDs_.insert(message.uuid);
                continue;
            }
            if (message.typed) {
                typedElsewhere = true;
            }
        }
        absorb(message, false);
    }
    if (typedElsewhere && host_) {
        hostStale_ = true;
    }
    if (!historyLoaded_) {
        // A history never leaves a tool spinning.
        bool changed = false;
        for (const auto& [id, row] : toolRows_) {
            if (row < rows_.size()) {
                if (auto* call = rows_[row].kind.as<ToolCall>(); call != nullptr && call->state == ToolCall::State::running) {
                    call->state = ToolCall::State::done;
                    changed = true;
                }
            }
        }
        if (changed) {
            emit rowsChanged();
            bumpRevision();
        }
    }
}

void AgentSession::retry() {
    if (status_ != Status::notInstalled) {
        return;
    }
    setStatus(Status::locating);
    locate(true);
}

std::string AgentSession::caption() const {
    if (isMock_) {
        return "Sample conversation";
    }
    switch (status_) {
    case Status::idle:
    case Status::locating:
        return "Looking for " + std::string(agent::rawValue(harness_)) + "\u2026";
    case Status::notInstalled:
        return outdated_ ? "Update needed" : "Not installed";
    case Status::ready:
        break;
    }
    if (loadingHistory_) {
        return "Loading the conversation\u2026";
    }
    std::string caption;
    if (reportedModel_) {
        CodexModelCatalog* catalog = hub_ != nullptr ? hub_->codexModels() : nullptr;
        caption = harness_ == agent::Harness::codex
                      ? agent::CodexModels::label(*reportedModel_,
                                                  catalog != nullptr ? catalog->models() : agent::CodexModels::fallback)
                                                    : ModelChoices::modelLabel(*reportedModel_);
        caption += " \u00b7 ";
    }
    return caption + (sessionID_ ? "resumes in terminal" : "new session");
}

void AgentSession::clearConversation() {
    rows_.clear();
    emit rowsChanged();
    if (assign(isEmpty_, true)) {
        emit isEmptyChanged();
    }
    toolRows_.clear();
    requestRows_.clear();
    openRequests_.clear();
    updateAsking();
    liveText_.clear();
    pendingText_.clear();
    knownUUIDs_.clear();
    pendingPrompts_.clear();
    alwaysAllowed_.clear();
    sentImageNumber_ = 0;
    imageNumber_ = 0;
    reader_ = agent::TranscriptReader();
    transcriptDirty_ = false;
    costBaseline_.reset();
    setBusy(false);
    setVisibleLimit(300);
}

void AgentSession::newSession() {
    if (isMock_ || busy_) {
        return;
    }
    wanted_.reset();
    releaseHost(false);
    ++epoch_;
    clearConversation();
    setSessionID(std::nullopt);
    persist(std::nullopt);
    ++conversation_;
    emit conversationChanged();
    bumpRevision();
    switchHarness(globalHarness());
}

bool AgentSession::canStartNewSession() const {
    if (isMock_ || busy_) {
        return false;
    }
    return !rows_.empty() || sessionID_.has_value();
}

void AgentSession::switchSession(const std::string& id, agent::Harness harness) {
    if (isMock_ || busy_ || sessionID_ == id || !settled_) {
        return;
    }
    releaseHost(false);
    ++epoch_;
    clearConversation();
    bool lookup = !(harness == harness_ && status_ == Status::ready && (harness == agent::Harness::codex || folder_));
    if (harness != harness_) {
        setHarness(harness);
        setReportedModel(std::nullopt);
        install_.reset();
    }
    adopt(id);
    persist(id);
    ++conversation_;
    emit conversationChanged();
    historyLoaded_ = false;
    setLoadingHistory(true);
    bumpRevision();
    if (lookup) {
        setStatus(Status::locating);
        locate(false);
    } else {
        loadHistory();
    }
}

bool AgentSession::open(const std::string& session, agent::Harness harness) {
    if (isMock_) {
        return true;
    }
    if (sessionID_ == session && !wanted_) {
        return true;
    }
    if (busy_) {
        return false;
    }
    if (settled_ && (historyLoaded_ || status_ == Status::notInstalled)) {
        switchSession(session, harness);
        return true;
    }
    if (sessionID_ == session) {
        wanted_.reset();
    } else {
        wanted_ = Wanted{session, harness};
    }
    return true;
}

void AgentSession::switchHarness(agent::Harness harness) {
    if (harness == harness_ || isMock_ || !settled_) {
        return;
    }
    releaseHost(false);
    setHarness(harness);
    setReportedModel(std::nullopt);
    install_.reset();
    setStatus(Status::locating);
    locate(false);
}

bool AgentSession::agentLocked() const { return !rows_.empty() || sessionID_.has_value() || loadingHistory_; }

void AgentSession::pickHarness(agent::Harness harness) {
    if (isMock_ || busy_ || agentLocked() || harness == harness_) {
        return;
    }
    if (hub_ != nullptr) {
        hub_->storeHarness(harness);
    }
    switchHarness(harness);
}

void AgentSession::persist(const std::optional<std::string>& id) {
    if (id) {
        auto& history = histories_[harness_];
        if (std::find(history.begin(), history.end(), *id) == history.end()) {
            history.push_back(*id);
        }
        if (persistedID_ == id) {
            return;
        }
    } else if (!persistedID_) {
        return;
    }
    persistedID_ = id;
    writes_.emplace_back(id, harness_);
    writeNext();
}

void AgentSession::writeNext() {
    if (writing_ || writes_.empty() || hub_ == nullptr) {
        return;
    }
    writing_ = true;
    // Named copies, not a structured binding: lambdas below capture them.
    std::optional<std::string> id = writes_.front().first;
    agent::Harness harness = writes_.front().second;
    writes_.erase(writes_.begin());
    ProjectStore* store = &hub_->store();
    auto write = [scope = scope_, store, id, harness]() -> std::optional<std::string> {
        try {
            scope.persistSession(id, harness, *store);
            return std::nullopt;
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    };
    runOnStore(write, [this, id](std::optional<std::string> error) {
        writing_ = false;
        if (error) {
            if (persistedID_ == id) {
                persistedID_.reset();
            }
            append(AgentRow::Kind::notice("Could not record the session", *error));
        }
        writeNext();
    });
}

void AgentSession::reported(const std::string& session, const std::optional<std::string>& model) {
    if (model && model != reportedModel_) {
        setReportedModel(model);
    }
    if (sessionID_ != session) {
        adopt(session);
    }
    persist(session);
}

} // namespace korvanta::app
