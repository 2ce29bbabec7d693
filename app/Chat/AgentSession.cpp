/*
 * Holds one chat and drives it between the hub, the stored record and the agent process. The first
 * show activates it: the record is read, the program located, and the history loaded until
 * finishHistory opens the chat for sending. Messages pass through send to turns_; the agent's
 * events come back through slot_ and handle to events_, while RowWatch carries row changes on to
 * the row model and the signals. Asynchronous answers are checked before use: epoch_ tells a
 * replaced session, the slot's generation a replaced process, and the captured harness a switched
 * agent.
 */
#include "app/Chat/AgentSession.hpp"

#include <filesystem>

#include <QTimer>

#include "agent/Codex/CodexModels.hpp"
#include "agent/Conversation/OutsideText.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"
#include "app/Base/PerfScenario.hpp"
#include "app/Chat/AgentHome.hpp"
#include "app/Chat/TerminalHandOver.hpp"
#include "app/Composer/AttachmentLimit.hpp"
#include "app/Chat/AgentLookup.hpp"
#include "app/Chat/AlwaysAllowKey.hpp"
#include "app/Chat/ChatText.hpp"
#include "app/Chat/TaskList.hpp"
#include "app/Chat/Rows/BuiltPackage.hpp"
#include "app/Hosts/CLILocator.hpp"
#include "app/Hosts/CodexModelCatalog.hpp"
#include "app/Hosts/CodexThreadCatalog.hpp"
#include "app/Hosts/MockAgent.hpp"
#include "app/Chat/ModelChoices.hpp"
#include "app/Composer/SkillChoice.hpp"
#include "app/Chat/PermissionStorage.hpp"
#include "app/Chat/RowActions.hpp"
#include "app/Chat/SessionHub.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta::app {

namespace {

// Tells whether the field changed, so that callers limit signals and follow-up work to real
// changes.
template <class T>
bool assign(T& field, T value) {
    if (field == value) {
        return false;
    }
    field = std::move(value);
    return true;
}

// Stores the value and emits the signal when it differs from the field.
template <class T, class Owner>
void notifying(T& field, T value, Owner* owner, void (Owner::*changed)()) {
    // The field holds the new value before the signal goes out, so a slot that reads it back is up
    // to date.
    if (assign(field, std::move(value))) {
        emit(owner->*changed)();
    }
}

std::filesystem::path cwdOf(SessionHub* hub) { return hub != nullptr ? hub->cwd() : std::filesystem::path(); }

} // namespace

// A null hub is allowed: the folders are then empty and the accessors below fall back to defaults.
// Without a value for isMock the general MockAgent setting decides.
AgentSession::AgentSession(SessionHub* hub, agent::ConversationScope scope, std::optional<bool> isMock,
                           QObject* parent)
    : QObject(parent), isMock_(isMock.value_or(MockAgent::enabled())), scope_(std::move(scope)), hub_(hub),
      cwd_(cwdOf(hub)), root_(hub != nullptr ? hub->projectRoot() : std::filesystem::path()),
      slot_(
          this, hub, [this](const agent::AgentEvent& event, int generation) { handle(event, generation); },
          [this](int generation, std::int32_t status, const std::string& text) { exited(generation, status, text); },
          [this] {
              endTurn(false);
              if (!tasks_.empty()) {
                  setTasks({});
              }
          }),
      list_(hub, cwdOf(hub)),
      writer_(this, hub, scope_,
              [this](const std::string& error) { append(AgentRow::Kind::notice("Could not record the session", error)); }) {
    rows_.setObserver(&rowWatch_);
    connect(&list_, &SessionList::changed, this, &AgentSession::sessionsChanged);
    rowModel_.setRoot(root_.string());
    rowModel_.setAgentName(std::string(agent::shortName(harness_)));
    rowModel_.setAnswerQuestion(
        [this](const std::string& requestID, const QuestionCard::Answer& answer) { answerQuestion(requestID, answer); });
    connect(this, &AgentSession::harnessChanged, this,
            [this] { rowModel_.setAgentName(std::string(agent::shortName(harness_))); });
    // The offered choices depend on the agent, the Codex catalogue and the active skill, so a
    // change in one of the three is passed on as the single signal choicesChanged.
    connect(this, &AgentSession::harnessChanged, this, &AgentSession::choicesChanged);
    if (hub_ != nullptr) {
        if (CodexModelCatalog* models = hub_->codexModels()) {
            connect(models, &CodexModelCatalog::modelsChanged, this, &AgentSession::choicesChanged);
        }
        if (SkillChoice* skills = hub_->skills()) {
            connect(skills, &SkillChoice::activeChanged, this, &AgentSession::choicesChanged);
        }
    }
}

AgentSession::~AgentSession() {
    // The watcher's thread posts to this object: it ends before the object does.
    stopWatcher();
    // Taken off before the members are destroyed, so that a late row change does not reach a
    // session that is being torn down.
    rows_.setObserver(nullptr);
}

// The row model is told before the signals, so that a slot reading the model finds the new row. An
// insert can only make the chat non-empty, which is why the flag is cleared here without asking
// rows_.
void AgentSession::RowWatch::inserted(std::size_t index) {
    AgentSession& s = session_;
    if (const auto* user = s.rows_.rows()[index].kind.as<AgentRow::Kind::User>()) {
        s.numbers_.noteSent(user->text);
    }
    s.rowModel_.inserted(index);
    if (s.isEmpty_) {
        s.isEmpty_ = false;
        emit s.isEmptyChanged();
    }
    emit s.rowsChanged();
    s.bumpRevision();
}

void AgentSession::RowWatch::changed(std::size_t index) {
    session_.rowModel_.changed(index);
    emit session_.rowsChanged();
    session_.bumpRevision();
}

void AgentSession::RowWatch::removing(std::size_t index) { session_.rowModel_.removing(index); }

void AgentSession::RowWatch::removed(std::size_t index) {
    session_.rowModel_.removed(index);
    settle();
    session_.bumpRevision();
}

// Does not bump the revision, unlike the handlers for inserted, changed and removed rows.
// newSession, switchSession and the sample path of activate bump it themselves after replacing the
// conversation.
void AgentSession::RowWatch::reset() {
    session_.rowModel_.reset();
    settle();
}

// A removal or a reset can leave the chat empty or filled, so emptiness is worked out again from
// rows_.
void AgentSession::RowWatch::settle() {
    AgentSession& s = session_;
    emit s.rowsChanged();
    if (assign(s.isEmpty_, s.rows_.empty())) {
        emit s.isEmptyChanged();
    }
}

QString AgentSession::lastPromptText() const { return QString::fromStdString(lastPrompt_.value_or("")); }
QString AgentSession::sessionIDText() const { return QString::fromStdString(sessionID_.value_or("")); }
QString AgentSession::reportedModelText() const { return QString::fromStdString(reportedModel_.value_or("")); }
QString AgentSession::outdatedText() const { return QString::fromStdString(outdated_.value_or("")); }

void AgentSession::setHarness(agent::Harness harness) { notifying(harness_, harness, this, &AgentSession::harnessChanged); }
void AgentSession::setStatus(Status status) { notifying(status_, status, this, &AgentSession::statusChanged); }

void AgentSession::setDraft(ComposerDraft draft) {
    // Removing a pill takes the note about left-out pills away; typing and adding do not.
    bool removed = attachmentNote_ && AttachmentLimit::pillRemoved(draft_, draft);
    // The comparison above needs the old draft, so it has to come before this line overwrites it.
    notifying(draft_, std::move(draft), this, &AgentSession::draftChanged);
    if (removed) {
        setAttachmentNote(std::nullopt);
    }
}

QMetaObject::Connection AgentSession::watchDraft(QObject* receiver, std::function<void()> changed) {
    return connect(this, &AgentSession::draftChanged, receiver, std::move(changed));
}

void AgentSession::setAttachmentNote(std::optional<std::string> note) {
    notifying(attachmentNote_, std::move(note), this, &AgentSession::attachmentNoteChanged);
}

void AgentSession::setLoadingImages(int count) { notifying(loadingImages_, count, this, &AgentSession::loadingImagesChanged); }
void AgentSession::setLoadingHistory(bool loading) { notifying(loadingHistory_, loading, this, &AgentSession::loadingHistoryChanged); }
void AgentSession::setLastPrompt(std::optional<std::string> prompt) { notifying(lastPrompt_, std::move(prompt), this, &AgentSession::lastPromptChanged); }
void AgentSession::setTurnStarted(std::optional<Date> date) { notifying(turnStarted_, date, this, &AgentSession::turnStartedChanged); }
void AgentSession::setSessionID(std::optional<std::string> id) { notifying(sessionID_, std::move(id), this, &AgentSession::sessionIDChanged); }
void AgentSession::setReportedModel(std::optional<std::string> model) { notifying(reportedModel_, std::move(model), this, &AgentSession::reportedModelChanged); }

// The start time is set and cleared together with the flag, so a turn has one exactly while the
// chat is busy. The hub is told last and therefore finds both already up to date; setting the same
// value again reaches nobody.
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

// The hub hears of it only when the list turns from empty to filled or back: going from 2 tasks to
// 3 emits tasksChanged alone.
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

// asking_ is a cached value. Code that opens, answers or clears requests in rows_ has to call this
// afterwards, as answer, answerQuestion and clearConversation do.
void AgentSession::updateAsking() { notifying(asking_, !rows_.openRequests().empty(), this, &AgentSession::askingChanged); }

void AgentSession::bumpRevision() {
    // Wraps instead of overflowing.
    revision_ = revision_ == std::numeric_limits<int>::max() ? std::numeric_limits<int>::min() : revision_ + 1;
    emit revisionChanged();
}

// A sample chat accepts text, to which send replies with a notice. A real one needs its program
// found, its history loaded and no turn or skill text pending, so that a message does not overlap
// a running turn or land among rows still being loaded.
bool AgentSession::canSend() const {
    if (isMock_) {
        return true;
    }
    return status_ == Status::ready && !busy_ && !loadingHistory_ && !turns_.skillPending();
}

// Wider than busy_: an open turn or background tasks in the host count as well. retireProcess
// relies on this to leave a process alone while it still has work.
bool AgentSession::isWorking() const {
    const auto& host = slot_.host();
    // A message sent while the skill text is still on its way is a turn too: it is shown once the
    // agent starts, and quitting meanwhile would lose it.
    return busy_ || turns_.skillPending() || (host && (host->turnOpen() || host->hasBackgroundTasks()));
}

bool AgentSession::showsWorking() const { return busy_ && rows_.leftToAgent(); }

// Adopting the session already held does nothing, so repeated reports of the same id do not
// restart the follower. Storing the id is left to the caller, through persist.
void AgentSession::adopt(const std::string& sessionID) {
    if (sessionID_ == sessionID) {
        return;
    }
    setSessionID(sessionID);
    follower_.restart();
}

std::size_t AgentSession::append(AgentRow::Kind kind) { return rows_.append(std::move(kind)); }

agent::PermissionMode AgentSession::permissionMode() const {
    return hub_ != nullptr ? hub_->permissionMode() : agent::PermissionMode::default_;
}

// The result refers to the hub's catalogue or to the built-in list, so use it at once, as
// catalogue does, and do not keep it across a reload.
const std::vector<agent::CodexModel>& AgentSession::codexModels() const {
    CodexModelCatalog* catalog = hub_ != nullptr ? hub_->codexModels() : nullptr;
    return catalog != nullptr ? catalog->models() : agent::CodexModels::fallback;
}

std::optional<std::string> AgentSession::checkedModel() const {
    return hub_ != nullptr ? hub_->checkedModel(harness_) : std::nullopt;
}

// Filled for Codex only. For Claude Code the empty list is passed on, and ModelChoices also gets
// the harness to tell the two cases apart.
std::vector<ModelChoices::ModelOption> AgentSession::catalogue() const {
    std::vector<ModelChoices::ModelOption> options;
    if (harness_ == agent::Harness::codex) {
        for (const agent::CodexModel& model : codexModels()) {
            options.push_back({model.id, model.displayName});
        }
    }
    return options;
}

std::vector<ModelChoices::ModelOption> AgentSession::modelOptions() const {
    return ModelChoices::modelOptions(harness_, catalogue(), checkedModel());
}

std::string AgentSession::modelTitle() const {
    return ModelChoices::modelTitle(harness_, reportedModel_, checkedModel(), catalogue());
}

DesignSkill AgentSession::designSkill() const {
    SkillChoice* skills = hub_ != nullptr ? hub_->skills() : nullptr;
    return skills != nullptr ? skills->active() : DesignSkill::adaptive();
}

// Refused during a turn, without a hub, and for the model that is already checked. The choice
// itself lives in the hub; checkedModel reads it back from there.
void AgentSession::pickModel(const std::optional<std::string>& model) {
    if (busy_ || hub_ == nullptr || model == checkedModel()) {
        return;
    }
    const std::string notice = ModelChoices::switchNotice(harness_, model, catalogue());
    hub_->pickModel(model, harness_);
    emit choicesChanged();
    // A notice is a row, and agentLocked takes a chat with rows as one whose agent is fixed. An
    // untouched chat therefore gets none; pickPermissionMode and pickSkill keep the same rule.
    if (!rows_.empty()) {
        append(AgentRow::Kind::notice(notice));
    }
}

// Unlike the model, the mode may be changed while a turn runs, so busy_ is not tested here.
void AgentSession::pickPermissionMode(agent::PermissionMode mode) {
    if (mode == permissionMode() || hub_ == nullptr) {
        return;
    }
    hub_->pickPermissionMode(mode);
    emit choicesChanged();
    if (!rows_.empty()) {
        const ModelChoices::Notice notice = ModelChoices::permissionNotice(mode);
        append(AgentRow::Kind::notice(notice.text, notice.detail));
    }
}

void AgentSession::pickSkill(const DesignSkill& skill) {
    SkillChoice* skills = hub_ != nullptr ? hub_->skills() : nullptr;
    if (skills == nullptr || skill == skills->active()) {
        return;
    }
    // choicesChanged is not emitted here, because the constructor already forwards the skill
    // choice's own activeChanged to it.
    skills->pick(skill);
    if (!rows_.empty()) {
        append(AgentRow::Kind::notice(ModelChoices::skillNotice(skill.name())));
    }
}

std::string AgentSession::toolCommand() const {
    if (hub_ != nullptr) {
        if (auto path = hub_->toolPath()) {
            return *path;
        }
    }
    // With no hub, or no path known to it, the bare command name has to do.
    return std::string(PermissionStorage::commandName);
}

bool AgentSession::sendDraft() {
    // Images still loading hold the draft back, since the message would otherwise leave without
    // them.
    if (!canSend() || draft_.isBlank() || loadingImages_ > 0) {
        return false;
    }
    // The parts are renumbered in a copy, and the text, references and images are all taken from
    // that copy, so their numbers agree with one another.
    const ComposerDraft outgoing{composer_.distinctNumbers(draft_.parts, {})};
    send(outgoing.text(), outgoing.references(), outgoing.images());
    setDraft(ComposerDraft());
    setAttachmentNote(std::nullopt);
    ++sends_;
    emit sendsChanged();
    return true;
}

void AgentSession::send(const std::string& text, const std::vector<agent::AgentReference>& references,
                        const std::vector<agent::MessageImage>& images) {
    std::string trimmed = TextRules::trimmed(text);
    // Tested again although sendDraft has done so, since send can also be called directly. Text
    // that is only white space is dropped without a row.
    if (trimmed.empty() || !canSend()) {
        return;
    }
    std::vector<std::string> titles;
    for (const auto& reference : references) {
        titles.push_back(reference.title);
    }
    // The row shows the trimmed text and the titles, while the agent gets this longer prompt with
    // the references worked in.
    std::string prompt = agent::AgentReference::prompt(trimmed, references);
    if (isMock_) {
        append(AgentRow::Kind::user(trimmed, titles));
        append(AgentRow::Kind::notice("Not sent. The agent is not connected in this build."));
        return;
    }
    // A text the chat answers itself, such as "/login", ends here: it is not handed to turns_, and
    // its references and images go unused.
    if (answers_.answer(trimmed)) {
        return;
    }
    turns_.send(trimmed, titles, prompt, images);
}

// Compares the settings the next turn would use with those of the running process. A mode is given
// for Claude Code only; for Codex it stays empty, so slot_ is told of no mode to compare.
bool AgentSession::needsRestart(const std::optional<PromptText>& prompt) const {
    std::optional<std::string> mode;
    if (harness_ == agent::Harness::claude) {
        mode = std::string(agent::cliMode(permissionMode()));
    }
    return slot_.needsRestart(checkedModel(), mode, prompt);
}

void AgentSession::retireProcess() {
    if (!isWorking()) {
        slot_.retire();
    }
}

// Events.

void AgentSession::handle(const agent::AgentEvent& event, int generation) {
    // An event of a replaced process may still arrive after its successor has started; its older
    // generation number keeps it out of the new conversation.
    if (slot_.isCurrent(generation)) {
        events_.handle(event);
    }
}

void AgentSession::exited(int generation, std::int32_t status, const std::string& stderrText) {
    // The same test for the exit, so that the end of a replaced process is not taken for the end
    // of the current one.
    if (slot_.isCurrent(generation)) {
        events_.exited(status, stderrText);
    }
}

void AgentSession::flushText() { events_.flushText(); }

void AgentSession::endTurn(bool interrupted) { events_.endTurn(interrupted); }

void AgentSession::withdraw(const std::string& requestID) { events_.withdraw(requestID); }

void AgentSession::finish(const agent::TurnResult& result) { events_.finish(result); }

void AgentSession::updateTasks(const std::vector<agent::BackgroundTask>& reported) { events_.updateTasks(reported); }

void AgentSession::taskEnded(const std::string& id, agent::TaskOutcome outcome,
                             const std::optional<std::string>& summary) {
    events_.taskEnded(id, outcome, summary);
}

void AgentSession::answer(const std::string& requestID, PermissionCard::Answer answer) {
    // The row is settled first. When it gives no request back there is nothing to pass on, and
    // neither the remembered keys nor the host are touched.
    auto request = rows_.answer(requestID, answer);
    if (!request) {
        return;
    }
    updateAsking();
    if (answer == PermissionCard::Answer::alwaysAllowed) {
        // Some requests have no key, and then nothing is remembered. The set belongs to the
        // conversation: clearConversation empties it.
        if (auto key = AlwaysAllowKey::of(*request)) {
            alwaysAllowed_.insert(std::move(*key));
        }
    }
    // With no process left to tell, the answer changes the row alone.
    if (const auto& host = slot_.host()) {
        host->answer(*request, answer);
    }
}

void AgentSession::answerQuestion(const std::string& requestID, const QuestionCard::Answer& answer) {
    auto request = rows_.answer(requestID, answer);
    if (!request) {
        return;
    }
    updateAsking();
    if (const auto& host = slot_.host()) {
        host->answer(*request, answer);
    }
}

void AgentSession::answerPermission(const QString& requestID, int answer) {
    // The number comes in as a plain int. The test relies on denied being the last value of the
    // enum: one added after it would be refused here until the bound is moved.
    if (answer < 0 || answer > static_cast<int>(PermissionCard::Answer::denied)) {
        return;
    }
    this->answer(requestID.toStdString(), static_cast<PermissionCard::Answer>(answer));
}

void AgentSession::declineQuestion(const QString& requestID) {
    answerQuestion(requestID.toStdString(), QuestionCard::Answer::declined());
}

void AgentSession::openPackage(const QString& path) { RowActions::openPackage(*this, path); }

void AgentSession::revealPackage(const QString& path) { RowActions::revealPackage(*this, path); }

void AgentSession::openLink(const QString& address) { RowActions::openLink(address); }

void AgentSession::copyText(const QString& text) { RowActions::copy(text); }

void AgentSession::runFix(const QString& rowID) {
    const std::string id = rowID.toStdString();
    for (const AgentRow& row : rows_.rows()) {
        if (row.id() != id) {
            continue;
        }
        // Only a turn's footer or a notice can carry a fix. The search stops at the row with this
        // id, so for a row without a fix nothing happens.
        const TerminalFix* fix = nullptr;
        if (const auto* footer = row.kind.as<TurnFooter>(); footer && footer->fix) {
            fix = &*footer->fix;
        } else if (const auto* notice = row.kind.as<AgentRow::Kind::Notice>(); notice && notice->fix) {
            fix = &*notice->fix;
        }
        if (fix != nullptr) {
            TerminalHandOver::runFix(*this, *fix);
        }
        return;
    }
}

void AgentSession::showRequirements() {
    if (hub_ != nullptr) {
        hub_->showRequirements();
    }
}

void AgentSession::absorb(const PreparedMessage& message, bool live) {
    // Read back from history, a sign-in failure and the chat's own answer to "/login" offer the
    // sign-in again, as they did when they were shown.
    if (auto offer = answers_.offered(message)) {
        // This path skips rows_.absorb, so the message's uuid is noted by hand to let rows_
        // recognise it if it is read again.
        rows_.markKnown(message.uuid);
        append(std::move(*offer));
        return;
    }
    rows_.absorb(message, live);
}

// Activation, agent choice and session switching.

agent::Harness AgentSession::globalHarness() const {
    return hub_ != nullptr ? hub_->storedHarness() : agent::Harness::claude;
}

void AgentSession::setOutdated(std::optional<std::string> text) { notifying(outdated_, std::move(text), this, &AgentSession::outdatedChanged); }
void AgentSession::setVisibleLimit(int limit) { notifying(visibleLimit_, limit, this, &AgentSession::visibleLimitChanged); }

void AgentSession::show() {
    offScreen_ = false;
    if (!activated_) {
        activate();
        return;
    }
    // A watcher that still runs means the chat already follows its transcript, so showing it again
    // needs no new read.
    if (isMock_ || watching()) {
        return;
    }
    refreshSessions();
    if (harness_ == agent::Harness::claude && folder()) {
        startWatcher();
        // During a turn the transcript is only marked as changed and not read at once, as the live
        // events are filling the rows at that moment.
        if (busy_) {
            follower_.markDirty();
        } else {
            readTranscript();
        }
    }
}

// Returns long before the chat is usable: the record, the program and the history follow one after
// the other in callbacks. loadingHistory_ is raised at the start and keeps canSend false until
// finishHistory, or a lookup that finds no program, lowers it.
void AgentSession::activate() {
    if (activated_) {
        return;
    }
    activated_ = true;
    if (isMock_) {
        rows_.assign(MockAgent::rows());
        setTasks(MockAgent::tasks());
        setStatus(Status::ready);
        bumpRevision();
        return;
    }
    setStatus(Status::locating);
    setLoadingHistory(true);
    // A performance scenario measures the window alone: no model catalogue is fetched.
    if (hub_ != nullptr && !PerfScenario::set()) {
        if (CodexModelCatalog* models = hub_->codexModels()) {
            models->load();
        }
    }
    // The general choice stands in until the record is read; an agent named there replaces it.
    agent::Harness global = globalHarness();
    setHarness(global);
    int captured = epoch_;
    ProjectStore* store = hub_ != nullptr ? &hub_->store() : nullptr;
    // The chat's record, and the answers of each agent that wait for a session.
    struct Read {
        agent::ConversationScope::StoredChat stored;
        LocalAnswers::Waiting waiting;
    };
    // The work holds copies and the store's pointer but not the session itself, so the chat's
    // fields are changed only in the callback that receives the result.
    auto read = [scope = scope_, store, files = answers_.waitingFiles()] {
        return Read{SessionWriter::stored(store, scope), LocalAnswers::readWaiting(files)};
    };
    writer_.run(read, [this, global, captured](Read result) {
        const agent::ConversationScope::StoredChat& stored = result.stored;
        agent::Harness chosen = stored.harness.value_or(global);
        setHarness(chosen);
        auto currentOf = [&stored](agent::Harness harness) -> std::optional<std::string> {
            auto found = stored.current.find(harness);
            return found != stored.current.end() ? std::optional<std::string>(found->second) : std::nullopt;
        };
        std::optional<std::string> current = currentOf(chosen);
        list_.merge(stored.sessions);
        if (epoch_ == captured) {
            writer_.setPersistedID(current);
            // A session asked for through open while the record was read wins over the stored one.
            // With A stored and B wanted, B is adopted and recorded; with A wanted, the next
            // branch adopts it as stored.
            if (wanted_ && current != wanted_->id) {
                Wanted wanted = *wanted_;
                setHarness(wanted.harness);
                writer_.setPersistedID(currentOf(wanted.harness));
                adopt(wanted.id);
                persist(wanted.id);
            } else if (current) {
                adopt(*current);
                answers_.held(*current);
            } else {
                setSessionID(std::nullopt);
                // Answers wait only in a chat without a session. finishHistory shows them once the
                // load ends and there is still no session.
                answers_.keepWaiting(std::move(result.waiting));
            }
            wanted_.reset();
        } else {
            // New Session was pressed while the record was read: the stored session is not
            // resumed, and it stays only in the history.
            if (current) {
                writer_.setPersistedID(current);
                persist(std::nullopt);
            }
            setHarness(globalHarness());
        }
        // Opens switchSession, switchHarness and refreshSessions, which do nothing before. It
        // therefore has to come after the record's agent and session are in place.
        settled_ = true;
        locate(false);
    });
}

void AgentSession::locate(bool force) {
    agent::Harness harness = harness_;
    AgentLookup::run(this, hub_ != nullptr ? hub_->locator() : CLILocator::shared(), harness, force,
                     [this, harness](AgentLookup::Result found) {
                         // The agent was switched while the lookup ran. The switch started a
                         // lookup of its own, so this answer is dropped; taking it would pair the
                         // new agent with the other one's program.
                         if (harness_ != harness) {
                             return;
                         }
                         setOutdated(found.outdated);
                         if (!found.install) {
                             setStatus(Status::notInstalled);
                             // Without a program no history will be read, so the loading state
                             // ends here. historyLoaded_ is not set, which is why open accepts the
                             // status notInstalled as a case of its own.
                             setLoadingHistory(false);
                             return;
                         }
                         install_ = std::move(found.install);
                         if (hub_ != nullptr) {
                             hub_->agentStarting(harness);
                         }
                         // Sending is still held back at this point, because loadingHistory_ stays
                         // up until the history is in.
                         setStatus(Status::ready);
                         loadHistory();
                     });
}

void AgentSession::loadHistory() {
    if (harness_ == agent::Harness::claude && install_) {
        // While the transcript folder is unknown, it is looked for by way of the install; once
        // known, the transcript is read directly.
        if (!folder()) {
            watchTranscripts(*install_);
        } else {
            readTranscript();
        }
        return;
    }
    if (harness_ == agent::Harness::codex) {
        readThread();
        return;
    }
    finishHistory();
}

void AgentSession::finishHistory() {
    // More than one path can end a load; only the first call after it counts.
    if (historyLoaded_) {
        return;
    }
    if (!sessionID_) {
        answers_.showWaiting();
    }
    historyLoaded_ = true;
    setLoadingHistory(false);
    // An open that came during the load was kept in wanted_ and is carried out now. It is cleared
    // before the switch so that the next finish does not repeat it.
    if (wanted_) {
        Wanted wanted = *wanted_;
        wanted_.reset();
        switchSession(wanted.id, wanted.harness);
        // A switch that went through has cleared historyLoaded_ and started its own load, with its
        // own finish. One that was refused, for instance because that session is already open,
        // leaves the flag set, and the steps below still run.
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
    list_.refresh(sessionID_, harness_, follower_.folder());
}

void AgentSession::claudeSessionsFolder(std::function<void(std::optional<std::filesystem::path>)> done) {
    list_.claudeFolder(follower_.folder(), std::move(done));
}

void AgentSession::openInTerminal() { TerminalHandOver::begin(*this); }

// Works only from notInstalled, so a lookup under way is not doubled. It forces a new probe, since
// a remembered answer could hide a program installed in the meantime.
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
        caption = harness_ == agent::Harness::codex ? agent::CodexModels::label(*reportedModel_, codexModels())
                                                    : ModelChoices::modelLabel(*reportedModel_);
        caption += " \u00b7 ";
    }
    return caption + (sessionID_ ? "resumes in terminal" : "new session");
}

// Resets what belongs to one conversation but leaves the session id, the epoch and the process
// alone. newSession and switchSession release the process before this call and set the id after
// it.
void AgentSession::clearConversation() {
    answers_.clear();
    notices_.clear();
    retries_.ended();
    rows_.clear();
    updateAsking();
    pendingPrompts_.clear();
    alwaysAllowed_.clear();
    numbers_.reset();
    follower_.forget();
    costBaseline_.reset();
    setBusy(false);
    setVisibleLimit(300);
}

void AgentSession::newSession() {
    if (isMock_ || busy_) {
        return;
    }
    wanted_.reset();
    // The process goes before the rows are cleared, so that nothing it still sends is added to the
    // new conversation.
    releaseHost(false);
    // A record read still under way compares this number with the one it started from, and then
    // does not resume the stored session.
    ++epoch_;
    clearConversation();
    setSessionID(std::nullopt);
    // The record has to lose its current session too, or the next activation would resume the old
    // one.
    persist(std::nullopt);
    ++conversation_;
    emit conversationChanged();
    bumpRevision();
    // Comes last because it may start a lookup. Before settled_ it does nothing, and the callback
    // in activate sets the agent instead.
    switchHarness(globalHarness());
}

// A chat with neither rows nor a session is already a new one.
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
    // Worked out before the harness changes below. The lookup is spared only when the same agent
    // is ready and, for Claude Code, its transcript folder is known; Codex needs no folder.
    bool lookup = !(harness == harness_ && status_ == Status::ready && (harness == agent::Harness::codex || folder()));
    if (harness != harness_) {
        setHarness(harness);
        setReportedModel(std::nullopt);
        // The install belongs to the other agent's program, so it must not be used for this
        // session.
        install_.reset();
    }
    // Follows the change of harness, because persist files the id under harness_.
    adopt(id);
    persist(id);
    ++conversation_;
    emit conversationChanged();
    // Lowered before the load starts; otherwise finishHistory would take its result for a repeated
    // call and leave the chat loading.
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

// False means only that a turn is running. True means that the session is open, is being opened,
// or is noted in wanted_ for activate or finishHistory to take up.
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
    // This session is already the one being loaded, so an earlier wish for another is dropped:
    // after opening A, B and A again, A stays.
    if (sessionID_ == session) {
        wanted_.reset();
    } else {
        wanted_ = Wanted{session, harness};
    }
    return true;
}

// Leaves the rows and the session id untouched, so callers come with an empty chat: newSession
// clears it first, and pickHarness refuses a locked one.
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

// Loading counts as locked too, since rows or a session may be about to arrive.
bool AgentSession::agentLocked() const { return !rows_.empty() || sessionID_.has_value() || loadingHistory_; }

void AgentSession::pickHarness(agent::Harness harness) {
    if (isMock_ || busy_ || agentLocked() || harness == harness_) {
        return;
    }
    if (hub_ != nullptr) {
        // Stored in the hub before the switch, so that newSession, which asks globalHarness, later
        // starts with the same agent.
        hub_->storeHarness(harness);
    }
    switchHarness(harness);
}

// An empty id records that the chat has no current session; nothing is taken out of the list of
// past ones.
void AgentSession::persist(const std::optional<std::string>& id) {
    if (id) {
        list_.remember(harness_, *id);
        answers_.held(*id);
    }
    writer_.record(id, harness_);
}

// A report without a model keeps the last one known. The session is passed to persist even when
// its id is unchanged, while adopt runs only for a different one.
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
