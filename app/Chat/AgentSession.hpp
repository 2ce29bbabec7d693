#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QString>

#include "agent/Claude/TranscriptReader.hpp"
#include "agent/Conversation/AgentEvent.hpp"
#include "agent/Conversation/AgentReference.hpp"
#include "agent/Conversation/ConversationScope.hpp"
#include "agent/Conversation/Harness.hpp"
#include "agent/Conversation/MessageImage.hpp"
#include "agent/Conversation/SessionSummary.hpp"
#include "agent/Permissions/PermissionMode.hpp"
#include "app/Chat/AgentSlot.hpp"
#include "app/Chat/ChatComposer.hpp"
#include "app/Chat/ChatRowModel.hpp"
#include "app/Chat/ChatRows.hpp"
#include "app/Chat/LocalAnswers.hpp"
#include "app/Chat/ModelChoices.hpp"
#include "app/Chat/CodexThreadReader.hpp"
#include "app/Chat/PreparedMessage.hpp"
#include "app/Chat/RetryWatch.hpp"
#include "app/Chat/SessionList.hpp"
#include "app/Chat/SessionWriter.hpp"
#include "app/Chat/SkillPrompt.hpp"
#include "app/Chat/TranscriptFollower.hpp"
#include "app/Chat/TurnNotices.hpp"
#include "app/Chat/TurnEvents.hpp"
#include "app/Chat/TurnStart.hpp"
#include "app/Chat/Rows/AgentRow.hpp"
#include "app/Chat/Rows/TaskActivity.hpp"
#include "app/Composer/ComposerChat.hpp"
#include "app/Composer/ComposerDraft.hpp"
#include "app/Composer/ImageNumbering.hpp"
#include "app/Hosts/AgentHost.hpp"
#include "app/Hosts/CLIInstall.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Skill/DesignSkill.hpp"

namespace korvanta::app {

class SessionHub;

// The engine of one chat: its transcript rows, its composer draft, the busy flag of the running
// turn, the agent's session id, and at most one running agent host. It coordinates the parts
// that hold their own state: the rows (`ChatRows`, shown through `rowModel`), the process slot
// (`AgentSlot`), the transcript follower, the session list, the stored-session writer, the chat's
// own answers and notes (`LocalAnswers`) and the image numbering. Lives on the GUI thread.
// Observed values notify only when they change.
class AgentSession : public QObject, public ComposerChat {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY isEmptyChanged)
    Q_PROPERTY(int sends READ sends NOTIFY sendsChanged)
    Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)
    Q_PROPERTY(QString lastPrompt READ lastPromptText NOTIFY lastPromptChanged)
    Q_PROPERTY(QString sessionID READ sessionIDText NOTIFY sessionIDChanged)
    Q_PROPERTY(QString reportedModel READ reportedModelText NOTIFY reportedModelChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(int harness READ harnessValue NOTIFY harnessChanged)
    Q_PROPERTY(bool loadingHistory READ loadingHistory NOTIFY loadingHistoryChanged)
    Q_PROPERTY(int loadingImages READ loadingImages NOTIFY loadingImagesChanged)
    Q_PROPERTY(int conversation READ conversation NOTIFY conversationChanged)
    Q_PROPERTY(int visibleLimit READ visibleLimit WRITE setVisibleLimit NOTIFY visibleLimitChanged)
    Q_PROPERTY(QString outdated READ outdatedText NOTIFY outdatedChanged)
    Q_PROPERTY(QObject* rowModel READ rowModelObject CONSTANT)
    Q_PROPERTY(QObject* sessionModel READ sessionModelObject CONSTANT)

public:
    // The state of the agent-tool lookup.
    enum class Status { idle, locating, notInstalled, ready };
    Q_ENUM(Status)

    // How the running host was launched.
    using Launched = AgentSlot::Launched;

    // How long a replaced or retired process is waited for before the next one starts.
    static constexpr double exitWait = AgentSlot::exitWait;
    // Bytes of a resumed transcript scanned for its last cost total.
    static constexpr std::size_t costWindow = 262144;
    // Footer error texts longer than this many characters are cut.
    static constexpr std::size_t errorLimit = TurnFooter::errorLimit;
    // Streamed text is copied into the rows at most this often.
    static constexpr int flushMilliseconds = 40;

    // `isMock` defaults to the application's "--agent mock" switch.
    AgentSession(SessionHub* hub, agent::ConversationScope scope, std::optional<bool> isMock = std::nullopt,
                 QObject* parent = nullptr);
    ~AgentSession() override;

    // Observed values.
    agent::Harness harness() const { return harness_; }
    Status status() const { return status_; }
    const std::vector<AgentRow>& rows() const { return rows_.rows(); }
    const ChatRows& chatRows() const { return rows_; }
    ChatRowModel& rowModel() { return rowModel_; }
    bool isEmpty() const { return isEmpty_; }
    int sends() const { return sends_; }
    int revision() const { return revision_; }
    bool busy() const { return busy_; }
    // A prompt was sent and waits for its skill text; the turn (and `busy`) begins once it is there.
    bool starting() const { return turns_.skillPending(); }
    const std::optional<Date>& turnStarted() const { return turnStarted_; }
    const std::optional<std::string>& lastPrompt() const { return lastPrompt_; }
    bool asking() const { return asking_; }
    const std::vector<TaskActivity>& tasks() const { return tasks_; }
    const ComposerDraft& draft() const override { return draft_; }
    const std::optional<std::string>& attachmentNote() const { return attachmentNote_; }
    int loadingImages() const { return loadingImages_; }
    bool loadingHistory() const { return loadingHistory_; }
    const std::optional<std::string>& reportedModel() const { return reportedModel_; }
    const std::optional<std::string>& sessionID() const { return sessionID_; }
    int conversation() const { return conversation_; }
    int visibleLimit() const { return visibleLimit_; }

    void setHarness(agent::Harness harness);
    void setStatus(Status status);
    void setDraft(ComposerDraft draft) override;
    void setLoadingImages(int count);
    void setLoadingHistory(bool loading);
    void setBusy(bool busy);
    // The located agent program; the lookup that finds it belongs to chat activation.
    void setInstall(std::optional<CLIInstall> install) { install_ = std::move(install); }
    const std::optional<CLIInstall>& install() const { return install_; }
    // The hub that owns the chat (nothing for a chat without one).
    SessionHub* hub() const { return hub_; }
    // "Open in Terminal": continues the chat's session in a terminal (see TerminalHandOver).
    void openInTerminal();

    // Engine state read by the hub, the collaborators and tests.
    const agent::ConversationScope& scope() const { return scope_; }
    const std::filesystem::path& cwd() const { return cwd_; }
    // The korvanta command as tool-call summaries name it.
    std::string toolCommand() const;
    const AgentSlot& slot() const { return slot_; }
    const std::set<std::int32_t>& hosts() const { return slot_.hosts(); }
    const std::shared_ptr<AgentHost>& host() const { return slot_.host(); }
    const std::optional<Launched>& launched() const { return slot_.launched(); }
    int generation() const { return slot_.generation(); }
    int epoch() const { return epoch_; }
    const std::optional<double>& costBaseline() const { return costBaseline_; }
    const std::vector<std::string>& pendingPrompts() const { return pendingPrompts_; }
    const std::set<std::string>& alwaysAllowed() const { return alwaysAllowed_; }
    const std::set<std::string>& openRequests() const { return rows_.openRequests(); }
    void markHostStale() { slot_.markStale(); }
    // Forgets the model the agent reported (a new choice shows until the next report).
    void clearReportedModel() { setReportedModel(std::nullopt); }

    // A past session asked for before the chat could switch to it.
    struct Wanted {
        std::string id;
        agent::Harness harness;
        bool operator==(const Wanted&) const = default;
    };

    // The chat comes on screen; the first call starts it.
    void show();
    // The first activation: reads the scope's stored agent and session, then looks for the agent
    // program. Later calls do nothing.
    void activate();
    bool offScreen() const { return offScreen_; }
    void setOffScreen(bool offScreen) { offScreen_ = offScreen; }
    // Looks for the agent program (`force`: probe again), then loads the history.
    void locate(bool force);
    // "Look Again" after no agent program was found.
    void retry();
    // The line under the chat's title.
    std::string caption() const;
    void newSession();
    bool canStartNewSession() const;
    // Continues a listed past session.
    void switchSession(const std::string& id, agent::Harness harness);
    // Opens a past session for the project; false only while the chat is busy.
    bool open(const std::string& session, agent::Harness harness);
    // The user picks an agent for this chat.
    void pickHarness(agent::Harness harness);
    // The chat must keep its agent.
    bool agentLocked() const;

    // The chat's choices of model, permission mode and design skill. The model is kept per agent
    // by the hub's owner, the mode by the hub for all its chats, the skill by the application.
    // A pick takes effect at the next turn (a new agent process when the running one was started
    // otherwise) and, in a chat with rows, leaves a notice.
    // The models offered for the chat's agent (for Codex: the catalogue, then a chosen model it
    // lacks).
    std::vector<ModelChoices::ModelOption> modelOptions() const;
    // The model chosen for the chat's agent; nothing without one or without an owner.
    std::optional<std::string> checkedModel() const;
    // The reported model's label, else the chosen one's, else the agent's default.
    std::string modelTitle() const;
    agent::PermissionMode permissionMode() const;
    // The skill a turn uses: the application's choice, adaptive without one.
    DesignSkill designSkill() const;
    // Ignored while a turn runs and when the model is the chosen one.
    void pickModel(const std::optional<std::string>& model);
    // Ignored when the mode is the current one.
    void pickPermissionMode(agent::PermissionMode mode);
    // Ignored without a skill choice and when the skill is the active one.
    void pickSkill(const DesignSkill& skill);
    // Records the session as the scope's current one of the chat's agent (nothing: removes it).
    void persist(const std::optional<std::string>& id);
    // The agent announced its session and model.
    void reported(const std::string& session, const std::optional<std::string>& model);
    // The history of the current session is in the rows; only the first call after a
    // conversation starts does anything.
    void finishHistory();

    // Following the Claude transcript (see TranscriptFollower).
    void watchTranscripts(const CLIInstall& install) { follower_.watch(install); }
    void startWatcher() { follower_.start(); }
    // Ends the watch of the transcript folder; the hub calls it when the chat leaves the screen,
    // is pruned, or when all chats end.
    void stopWatcher() { follower_.stop(); }
    bool watching() const { return follower_.watching(); }
    void transcriptChanged(const std::set<std::string>& names) { follower_.changed(names); }
    void readTranscript() { follower_.read(); }
    // Reads the earlier turns of the chat's Codex thread into the rows, then finishes the
    // history; a read that the chat has moved past by then is dropped.
    void readThread() { CodexThreadReader::load(*this); }
    // Seconds a Codex thread read may take.
    double threadReadTimeout() const { return threadReadTimeout_; }
    void setThreadReadTimeout(double seconds) { threadReadTimeout_ = seconds; }
    // Folds a batch of history messages into the rows.
    void ingest(const std::vector<PreparedMessage>& messages) { follower_.ingest(messages); }
    const std::optional<std::filesystem::path>& folder() const { return follower_.folder(); }
    bool reading() const { return follower_.reading(); }
    int transcriptReads() const { return follower_.reads(); }
    const agent::TranscriptReader& reader() const { return follower_.reader(); }
    bool transcriptDirty() const { return follower_.dirty(); }
    const std::set<std::string>& knownUUIDs() const { return rows_.knownUUIDs(); }

    const std::optional<std::string>& outdated() const { return outdated_; }
    bool settled() const { return settled_; }
    bool isMock() const { return isMock_; }
    bool historyLoaded() const { return historyLoaded_; }
    const std::optional<std::string>& persistedID() const { return writer_.persistedID(); }
    const std::optional<Wanted>& wanted() const { return wanted_; }
    const std::map<agent::Harness, std::vector<std::string>>& histories() const { return list_.histories(); }

    // The chat's past sessions of both agents that can be opened now, newest first.
    const std::vector<agent::SessionSummary>& sessions() const { return list_.sessions(); }
    SessionList& sessionList() { return list_; }
    // Rebuilds `sessions` from the Claude transcripts and the folder's Codex threads; returns at
    // once. Nothing for the canned chat or before the stored chat has been read.
    void refreshSessions();
    // The folder of this project's Claude transcripts (nothing when it cannot be told), handed
    // to `done` on the GUI thread.
    void claudeSessionsFolder(std::function<void(std::optional<std::filesystem::path>)> done);
    const std::map<std::string, std::string>& titles() const { return list_.titles(); }
    int listing() const { return list_.listing(); }
    const std::optional<std::filesystem::path>& claudeListFolder() const { return list_.claudeListFolder(); }
    void setVisibleLimit(int limit);

    bool canSend() const;
    bool sendDraft();
    // The composer's operations on the draft: pills, the attachment limit, image numbers.
    ChatComposer& composer() { return composer_; }
    // The composer field's view of the chat (see ComposerChat), through `composer`.
    QObject* chatObject() override { return this; }
    QMetaObject::Connection watchDraft(QObject* receiver, std::function<void()> changed) override;
    std::vector<std::shared_ptr<const ComposerToken>> iconTokens(const std::vector<IconDrag>& drags) override {
        return composer_.iconTokens(drags);
    }
    std::vector<std::shared_ptr<const ComposerToken>> admit(
        const std::vector<std::shared_ptr<const ComposerToken>>& tokens) override {
        return composer_.admit(tokens);
    }
    ComposerDraft adopt(const ComposerDraft& pasted) override { return composer_.adopt(pasted); }
    int roomForImages(int count) override { return composer_.roomForImages(count); }
    void imagesLoaded(int count) override { composer_.imagesLoaded(count); }
    void noteUnreadable(int count) override { composer_.noteUnreadable(count); }
    void noteTextCut() override { composer_.noteTextCut(); }
    std::int64_t nextImageNumber() override { return composer_.nextImageNumber(); }
    std::int64_t sentImageNumber() const { return numbers_.sent(); }
    std::int64_t imageNumber() const { return numbers_.last(); }
    void send(const std::string& text, const std::vector<agent::AgentReference>& references,
              const std::vector<agent::MessageImage>& images);
    // A turn is on its way (its skill text too), or the agent's turn or background tasks still run.
    bool isWorking() const;
    bool showsWorking() const;
    bool needsRestart(const std::optional<PromptText>& prompt) const;
    std::shared_ptr<AgentHost> releaseHost(bool sparingTurn) { return slot_.release(sparingTurn); }
    std::shared_ptr<AgentHost> detachHost() { return slot_.detach(); }
    void retireProcess();
    bool hasRunningJobs() const { return slot_.hasRunningJobs(); }
    void noteHost() { slot_.noteHost(); }
    void adopt(const std::string& sessionID);
    std::size_t append(AgentRow::Kind kind);
    // The transcript file of the current Claude session, when there is a session.
    std::optional<std::filesystem::path> transcriptFile() const { return follower_.file(); }

    // Agent events and exits; both are dropped unless `generation` names the current host.
    void handle(const agent::AgentEvent& event, int generation);
    void exited(int generation, std::int32_t status, const std::string& stderrText);
    void answer(const std::string& requestID, PermissionCard::Answer answer);
    void answerQuestion(const std::string& requestID, const QuestionCard::Answer& answer);
    // The transcript rows' actions: a permission card's button (0 allow, 1 always allow, 2
    // deny), a question card's "Decline", a built package opened or shown, a link of agent prose
    // followed, a selection copied as plain text. Question forms answer through `rowModel`.
    Q_INVOKABLE void answerPermission(const QString& requestID, int answer);
    Q_INVOKABLE void declineQuestion(const QString& requestID);
    Q_INVOKABLE void openPackage(const QString& path);
    Q_INVOKABLE void revealPackage(const QString& path);
    Q_INVOKABLE void openLink(const QString& address);
    Q_INVOKABLE void copyText(const QString& text);
    // A row's offered command (a sign-in) handed to a terminal; a failure becomes a notice.
    Q_INVOKABLE void runFix(const QString& rowID);
    // Opens the requirements sheet, which checks again.
    Q_INVOKABLE void showRequirements();
    void flushText();
    void endTurn(bool interrupted);
    void withdraw(const std::string& requestID);
    void finish(const agent::TurnResult& result);
    void updateTasks(const std::vector<agent::BackgroundTask>& reported);
    void taskEnded(const std::string& id, agent::TaskOutcome outcome, const std::optional<std::string>& summary);
    void absorb(const PreparedMessage& message, bool live);

    // A turn the agent keeps retrying is given up once the agent only waits, or after `limit`;
    // one the agent does not end within `grace` of that is ended by the chat.
    void setRetryLimits(std::chrono::milliseconds limit, std::chrono::milliseconds grace) {
        retries_.setLimits(limit, grace);
    }
    const RetryWatch& retries() const { return retries_; }

    // The footer's error text: at most 160 characters, else those and "…".
    static std::string clippedError(const std::string& text) { return TurnFooter::clippedError(text); }

signals:
    void harnessChanged();
    void statusChanged();
    void rowsChanged();
    void isEmptyChanged();
    void sendsChanged();
    void revisionChanged();
    void busyChanged();
    void turnStartedChanged();
    void lastPromptChanged();
    void askingChanged();
    void tasksChanged();
    void draftChanged();
    void attachmentNoteChanged();
    void loadingImagesChanged();
    void loadingHistoryChanged();
    void reportedModelChanged();
    void sessionIDChanged();
    void conversationChanged();
    void visibleLimitChanged();
    void outdatedChanged();
    void sessionsChanged();
    // The model options, the chosen model, the permission mode or the design skill changed.
    void choicesChanged();

private:
    // Folds history into the rows and matches the prompts still pending.
    friend class TranscriptFollower;
    // Works on the draft, its note and the image numbers.
    friend class ChatComposer;
    // Starts the sent turns' agent processes.
    friend class TurnStart;
    // Carries the agent's events into the rows.
    friend class TurnEvents;

    QString lastPromptText() const;
    QString sessionIDText() const;
    QString reportedModelText() const;
    QString outdatedText() const;
    int harnessValue() const { return static_cast<int>(harness_); }
    QObject* rowModelObject() { return &rowModel_; }
    QObject* sessionModelObject() { return &list_; }

    // Hears every row change: keeps the derived values and the model in step.
    class RowWatch : public ChatRows::Observer {
    public:
        explicit RowWatch(AgentSession& session) : session_(session) {}
        void inserted(std::size_t index) override;
        void changed(std::size_t index) override;
        void reset() override;
        void removing(std::size_t index) override;
        void removed(std::size_t index) override;

    private:
        // The rows' count may have changed.
        void settle();

        AgentSession& session_;
    };

    void bumpRevision();
    void setTasks(std::vector<TaskActivity> tasks);
    void setLastPrompt(std::optional<std::string> prompt);
    void setTurnStarted(std::optional<Date> date);
    void setSessionID(std::optional<std::string> id);
    void setReportedModel(std::optional<std::string> model);
    void setAttachmentNote(std::optional<std::string> note);
    void updateAsking();
    // The Codex models the hub's catalogue lists (the built-in list without one).
    const std::vector<agent::CodexModel>& codexModels() const;
    std::vector<ModelChoices::ModelOption> catalogue() const;
    void clearConversation();
    void switchHarness(agent::Harness harness);
    void setOutdated(std::optional<std::string> text);
    void loadHistory();
    agent::Harness globalHarness() const;

    const bool isMock_;
    const agent::ConversationScope scope_;
    agent::Harness harness_ = agent::Harness::claude;
    Status status_ = Status::idle;
    bool isEmpty_ = true;
    int sends_ = 0;
    int revision_ = 0;
    bool busy_ = false;
    std::optional<Date> turnStarted_;
    std::optional<std::string> lastPrompt_;
    bool asking_ = false;
    std::vector<TaskActivity> tasks_;
    ComposerDraft draft_;
    std::optional<std::string> attachmentNote_;
    int loadingImages_ = 0;
    bool loadingHistory_ = false;
    std::optional<std::string> reportedModel_;
    std::optional<std::string> sessionID_;
    int conversation_ = 0;
    int visibleLimit_ = 300;
    SessionHub* hub_;
    std::filesystem::path cwd_;
    std::filesystem::path root_;
    std::optional<CLIInstall> install_;
    int epoch_ = 0;
    std::optional<double> costBaseline_;
    std::set<std::string> alwaysAllowed_;
    std::vector<std::string> pendingPrompts_;
    bool offScreen_ = true;
    bool activated_ = false;
    bool settled_ = false;
    bool historyLoaded_ = false;
    std::optional<std::string> outdated_;
    std::optional<Wanted> wanted_;
    double threadReadTimeout_ = CodexThreadReader::timeout;

    ChatRows rows_;
    TurnNotices notices_;
    RetryWatch retries_{[this] { events_.abandonTurn(); }, [this] { events_.endAbandonedTurn(); }};
    ChatRowModel rowModel_{rows_};
    RowWatch rowWatch_{*this};
    ImageNumbering numbers_;
    ChatComposer composer_{*this};
    AgentSlot slot_;
    SessionList list_;
    SessionWriter writer_;
    LocalAnswers answers_{*this, writer_};
    TranscriptFollower follower_{*this};
    TurnStart turns_{*this};
    TurnEvents events_{*this};
};

} // namespace korvanta::app
