#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "agent/Conversation/AgentEvent.hpp"
#include "agent/Conversation/AgentReference.hpp"
#include "agent/Conversation/ConversationScope.hpp"
#include "agent/Conversation/Harness.hpp"
#include "agent/Conversation/MessageImage.hpp"
#include "agent/Permissions/PermissionMode.hpp"
#include "agent/Conversation/SessionSummary.hpp"
#include "agent/Claude/TranscriptReader.hpp"
#include "app/Hosts/AgentHost.hpp"
#include "app/Chat/Rows/AgentRow.hpp"
#include "app/Hosts/CLIInstall.hpp"
#include "app/Hosts/LineProcess.hpp"
#include "app/Chat/PreparedMessage.hpp"
#include "app/Chat/SkillPrompt.hpp"
#include "app/Chat/Rows/TaskActivity.hpp"
#include "app/Hosts/TranscriptWatcher.hpp"
#include "app/Composer/ComposerDraft.hpp"
#include "core/Base/StateCoding.hpp"

namespace korvanta {
class ProjectStore;
}

namespace korvanta::app {

class SessionHub;

// The engine of one chat: its transcript rows, its composer draft, the busy flag of the running
// turn, the agent's session id, and at most one running agent host. Lives on the GUI thread.
// Observed values notify only when they change.
class AgentSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY isEmptyChanged)
    Q_PROPERTY(int sends READ sends NOTIFY sendsChanged)
    Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)
    Q_PROPERTY(QString lastPrompt READ lastPromptText NOTIFY lastPromptChanged)
    Q_PROPERTY(QString sessionID READ sessionIDText NOTIFY sessionIDChanged)
    Q_PROPERTY(QString reportedModel READ reportedModelText NOTIFY reportedModelChanged)
    Q_PROPERTY(int status READ statusValue NOTIFY statusChanged)
    Q_PROPERTY(int harness READ harnessValue NOTIFY harnessChanged)
    Q_PROPERTY(bool loadingHistory READ loadingHistory NOTIFY loadingHistoryChanged)
    Q_PROPERTY(int loadingImages READ loadingImages NOTIFY loadingImagesChanged)
    Q_PROPERTY(int conversation READ conversation NOTIFY conversationChanged)
    Q_PROPERTY(int visibleLimit READ visibleLimit WRITE setVisibleLimit NOTIFY visibleLimitChanged)
    Q_PROPERTY(QString outdated READ outdatedText NOTIFY outdatedChanged)

public:
    // The state of the agent-tool lookup.
    enum class Status { idle, locating, notInstalled, ready };

    // How the running host was launched.
    struct Launched {
        std::optional<std::string> model;
        std::string cliMode;
        PromptText prompt;
    };

    // How long a replaced or retired process is waited for before the next one starts.
    static constexpr double exitWait = 3.0;
    // Bytes of a resumed transcript scanned for its last cost total.
    static constexpr std::size_t costWindow = 262144;
    // Footer error texts longer than this many characters are cut.
    static constexpr std::size_t errorLimit = 160;
    // Streamed text is copied into the rows at most this often.
    static constexpr int flushMilliseconds = 40;

    // `isMock` defaults to the application's "--agent mock" switch.
    AgentSession(SessionHub* hub, agent::ConversationScope scope, std::optional<bool> isMock = std::nullopt,
                 QObject* parent = nullptr);
    ~AgentSession() override;

    // Observed values.
    agent::Harness harness() const { return harness_; }
    Status status() const { return status_; }
    const std::vector<AgentRow>& rows() const { return rows_; }
    bool isEmpty() const { return isEmpty_; }
    int sends() const { return sends_; }
    int revision() const { return revision_; }
    bool busy() const { return busy_; }
    const std::optional<Date>& turnStarted() const { return turnStarted_; }
    const std::optional<std::string>& lastPrompt() const { return lastPrompt_; }
    bool asking() const { return asking_; }
    const std::vector<TaskActivity>& tasks() const { return tasks_; }
    const ComposerDraft& draft() const { return draft_; }
    const std::optional<std::string>& attachmentNote() const { return attachmentNote_; }
    int loadingImages() const { return loadingImages_; }
    bool loadingHistory() const { return loadingHistory_; }
    const std::optional<std::string>& reportedModel() const { return reportedModel_; }
    const std::optional<std::string>& sessionID() const { return sessionID_; }
    int conversation() const { return conversation_; }
    int visibleLimit() const { return visibleLimit_; }

    void setHarness(agent::Harness harness);
    void setStatus(Status status);
    void setDraft(ComposerDraft draft);
    void setLoadingImages(int count);
    void setLoadingHistory(bool loading);
    void setBusy(bool busy);
    // The located agent program; the lookup that finds it belongs to chat activation.
    void setInstall(std::optional<CLIInstall> install) { install_ = std::move(install); }

    // Engine state read by the hub and by tests.
    const agent::ConversationScope& scope() const { return scope_; }
    const std::set<std::int32_t>& hosts() const { return hosts_; }
    const std::shared_ptr<AgentHost>& host() const { return host_; }
    const std::optional<Launched>& launched() const { return launched_; }
    int generation() const { return generation_; }
    int epoch() const { return epoch_; }
    const std::optional<double>& costBaseline() const { return costBaseline_; }
    const std::vector<std::string>& pendingPrompts() const { return pendingPrompts_; }
    const std::set<std::string>& alwaysAllowed() const { return alwaysAllowed_; }
    const std::set<std::string>& openRequests() const { return openRequests_; }
    void markHostStale() { hostStale_ = true; }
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
    // Records the session as the scope's current one of the chat's agent (nothing: removes it).
    void persist(const std::optional<std::string>& id);
    // The agent announced its session and model.
    void reported(const std::string& session, const std::optional<std::string>& model);
    // The history of the current session is in the rows; only the first call after a
    // conversation starts does anything.
    void finishHistory();

    // Following the Claude transcript. Finds the project's transcript folder in the install's
    // configuration (making it when missing), starts the watcher and reads the transcript.
    void watchTranscripts(const CLIInstall& install);
    // Watches the transcript folder while the chat is on screen (nothing without a folder, when
    // a watcher runs already, or while off screen).
    void startWatcher();
    // Ends the watch of the transcript folder; the hub calls it when the chat leaves the screen,
    // is pruned, or when all chats end.
    void stopWatcher();
    bool watching() const { return watcher_ != nullptr; }
    // The watcher's report of changed file names in the transcript folder.
    void transcriptChanged(const std::set<std::string>& names);
    // Reads what was appended to the transcript since the last read, off the GUI thread; one read
    // at a time, and requests during a read collapse into one more read.
    void readTranscript();
    // Folds a batch of history messages into the rows.
    void ingest(const std::vector<PreparedMessage>& messages);
    const std::optional<std::filesystem::path>& folder() const { return folder_; }
    bool reading() const { return reading_; }
    const agent::TranscriptReader& reader() const { return reader_; }
    bool transcriptDirty() const { return transcriptDirty_; }
    const std::set<std::string>& knownUUIDs() const { return knownUUIDs_; }

    const std::optional<std::string>& outdated() const { return outdated_; }
    bool settled() const { return settled_; }
    bool isMock() const { return isMock_; }
    bool historyLoaded() const { return historyLoaded_; }
    const std::optional<std::string>& persistedID() const { return persistedID_; }
    const std::optional<Wanted>& wanted() const { return wanted_; }
    const std::map<agent::Harness, std::vector<std::string>>& histories() const { return histories_; }

    // The chat's past sessions of both agents that can be opened now, newest first.
    const std::vector<agent::SessionSummary>& sessions() const { return sessions_; }
    // Rebuilds `sessions` from the Claude transcripts and the folder's Codex threads; returns at
    // once. Nothing for the canned chat or before the stored chat has been read.
    void refreshSessions();
    // The folder of this project's Claude transcripts (nothing when it cannot be told), handed
    // to `done` on the GUI thread.
    void claudeSessionsFolder(std::function<void(std::optional<std::filesystem::path>)> done);
    const std::map<std::string, std::string>& titles() const { return titles_; }
    int listing() const { return listing_; }
    const std::optional<std::filesystem::path>& claudeListFolder() const { return claudeListFolder_; }
    void setVisibleLimit(int limit);

    bool canSend() const;
    bool sendDraft();
    // The parts with their image pills renumbered so that no two images of the conversation share
    // a number: a pill keeps its number unless a sent message used it already or another pill
    // (of the parts or of `alongside`) holds it; a pill that occurs twice keeps one number.
    std::vector<ComposerDraft::Part> distinctNumbers(
        const std::vector<ComposerDraft::Part>& parts,
        const std::vector<std::shared_ptr<const ComposerToken>>& alongside);
    std::int64_t sentImageNumber() const { return sentImageNumber_; }
    std::int64_t imageNumber() const { return imageNumber_; }
    void send(const std::string& text, const std::vector<agent::AgentReference>& references,
              const std::vector<agent::MessageImage>& images);
    bool isWorking() const;
    bool showsWorking() const;
    bool needsRestart(const std::optional<PromptText>& prompt) const;
    std::shared_ptr<AgentHost> releaseHost(bool sparingTurn);
    std::shared_ptr<AgentHost> detachHost();
    void retireProcess();
    bool hasRunningJobs() const;
    void noteHost();
    void adopt(const std::string& sessionID);
    std::size_t append(AgentRow::Kind kind);
    // The transcript file of the current Claude session, when there is a session.
    std::optional<std::filesystem::path> transcriptFile() const;

    // Agent events and exits; both are dropped unless `generation` names the current host.
    void handle(const agent::AgentEvent& event, int generation);
    void exited(int generation, std::int32_t status, const std::string& stderrText);
    void answer(const std::string& requestID, PermissionCard::Answer answer);
    void answerQuestion(const std::string& requestID, const QuestionCard::Answer& answer);
    void flushText();
    void endTurn(bool interrupted);
    void withdraw(const std::string& requestID);
    void finish(const agent::TurnResult& result);
    void updateTasks(const std::vector<agent::BackgroundTask>& reported);
    void taskEnded(const std::string& id, agent::TaskOutcome outcome, const std::optional<std::string>& summary);
    void absorb(const PreparedMessage& message, bool live);

    // The footer's error text: at most 160 characters, else those and "…".
    static std::string clippedError(const std::string& text);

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

private:
    QString lastPromptText() const;
    QString sessionIDText() const;
    QString reportedModelText() const;
    QString outdatedText() const;
    int statusValue() const { return static_cast<int>(status_); }
    int harnessValue() const { return static_cast<int>(harness_); }

    void bumpRevision();
    void setTasks(std::vector<TaskActivity> tasks);
    void setLastPrompt(std::optional<std::string> prompt);
    void setTurnStarted(std::optional<Date> date);
    void setSessionID(std::optional<std::string> id);
    void setReportedModel(std::optional<std::string> model);
    void updateAsking();
    void startFailure(const std::string& message, const std::string& prompt, int epoch);
    void spawnAndSend(const std::string& prompt, const std::vector<agent::MessageImage>& images,
                      const CLIInstall& install, const std::optional<LoadedSkill>& skill,
                      const std::optional<std::string>& skillError, int epoch);
    // Starts a Codex app-server host for the chat and hands it the turn.
    void startCodex(const std::string& prompt, const std::vector<agent::MessageImage>& images,
                    const CLIInstall& install, const std::string& instructions, const LoadedSkill& loaded);
    void decidePermission(const agent::PermissionRequest& request);
    void scheduleFlush();
    agent::PermissionMode permissionMode() const;
    std::optional<std::string> checkedModel() const;
    std::string cliPath() const;

    const bool isMock_;
    const agent::ConversationScope scope_;
    agent::Harness harness_ = agent::Harness::claude;
    Status status_ = Status::idle;
    std::vector<AgentRow> rows_;
    bool isEmpty_ = true;
    int sends_ = 0;
    int revision_ = 0;
    bool busy_ = false;
    std::set<std::int32_t> hosts_;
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
    std::shared_ptr<AgentHost> host_;
    std::optional<Launched> launched_;
    int generation_ = 0;
    int epoch_ = 0;
    bool hostStale_ = false;
    std::shared_ptr<AgentHost> exiting_;
    std::optional<double> costBaseline_;
    std::set<std::string> alwaysAllowed_;
    std::optional<std::filesystem::path> folder_;
    std::unique_ptr<TranscriptWatcher> watcher_;
    agent::TranscriptReader reader_;
    bool reading_ = false;
    bool readAgain_ = false;
    bool transcriptDirty_ = false;
    std::set<std::string> knownUUIDs_;
    std::vector<std::string> pendingPrompts_;
    std::int64_t sentImageNumber_ = 0;
    std::int64_t imageNumber_ = 0;
    int nextRowID_ = 0;
    std::map<std::string, std::size_t> toolRows_;
    std::map<std::string, std::size_t> requestRows_;
    std::set<std::string> openRequests_;
    std::map<std::int64_t, std::size_t> liveText_;
    std::map<std::size_t, std::string> pendingText_;
    bool flushScheduled_ = false;
    bool offScreen_ = true;
    bool activated_ = false;
    bool settled_ = false;
    bool historyLoaded_ = false;
    std::optional<std::string> outdated_;
    std::optional<std::string> persistedID_;
    std::optional<Wanted> wanted_;
    std::map<agent::Harness, std::vector<std::string>> histories_;
    std::vector<agent::SessionSummary> sessions_;
    std::map<std::string, std::string> titles_;
    int listing_ = 0;
    std::optional<std::filesystem::path> claudeListFolder_;
    void publishSessions(int number, std::vector<agent::SessionSummary> entries);
    // Store reads and writes still running off the GUI thread; the engine waits for them when it
    // goes, because they use the hub's store.
    struct StoreWork {
        std::mutex mutex;
        std::condition_variable done;
        int running = 0;
    };
    std::shared_ptr<StoreWork> storeWork_ = std::make_shared<StoreWork>();
    template <typename Work, typename Done>
    void runOnStore(Work work, Done done);
    // Session-id writes run one at a time, in the order they were asked for.
    std::vector<std::pair<std::optional<std::string>, agent::Harness>> writes_;
    bool writing_ = false;

    // The event and exit handlers of a host launched under `generation`.
    LineProcess::OnEvent eventHandler(int generation);
    LineProcess::OnExit exitHandler(int generation);
    void clearConversation();
    void switchHarness(agent::Harness harness);
    void setOutdated(std::optional<std::string> text);
    void loadHistory();
    void writeNext();
    agent::Harness globalHarness() const;
};

} // namespace korvanta::app
