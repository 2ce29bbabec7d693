#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <unicode/calendar.h>
#include <unicode/locid.h>

#include "agent/Conversation/ConversationScope.hpp"
#include "app/History/SessionDay.hpp"
#include "app/Base/IdListModel.hpp"
#include "app/Project/SessionHistory.hpp"
#include "core/Base/StateCoding.hpp"

namespace korvanta::app {

class AgentSession;
class ProjectModel;

// One row of the session list: a section title, a chat working now, or a past session.
struct SessionListRow {
    enum class Kind { section, running, past };

    // Stable for the row's life: "section/<title>", "running/<set>/<slug>", "past/<entry id>".
    std::string id;
    Kind kind = Kind::section;

    // Sections.
    std::string title;
    // The number of running chats under "Running"; -1 for a day section.
    int count = -1;
    // The room above the section: 12, or 0 for the first section under no running chat.
    int topPadding = 0;

    // Chats and sessions.
    agent::ConversationScope scope = agent::ConversationScope::set({});
    // The set's or icon's title (the set id or slug when the record is gone).
    std::string chatTitle;
    QColor setColor;
    std::string help;

    // Running chats.
    QPointer<AgentSession> chat;
    bool asking = false;
    bool busy = false;
    // "Working", the tasks' summary, or empty (the waiting label is the view's).
    std::string status;
    std::optional<Date> since;
    std::string lastPrompt;

    // Past sessions.
    std::optional<SessionHistory::Entry> entry;
    // The session's title, "Untitled session" without one.
    std::string sessionTitle;
    // "Claude transcript gone from this computer" or "Codex thread gone from this computer" for a gone entry.
    std::string goneLine;
    // "<time> · Claude Code" or "<time> · Codex"; empty without a date.
    std::string timeLine;

    bool operator==(const SessionListRow&) const = default;
};

// The session list of a project window: the chats working now under "Running" (those waiting for
// an answer first, then the latest to start), then the folder's past sessions under "Today",
// "Yesterday" and "Earlier". While `shown` it follows the hub's working chats, the history and the
// records counter, and keeps the history current: a change of the records or of the working chats
// refreshes it 0.2 s after the last one (at once before its first load), the first refresh of each
// showing with a fresh listing of the Codex threads. Hidden, it reads nothing, refreshes nothing
// and keeps showing what it last showed. GUI thread only.
class SessionListModel : public IdListModel<SessionListRow> {
    Q_OBJECT
    Q_PROPERTY(QObject* project READ projectObject WRITE setProjectObject NOTIFY projectChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    // The history has published at least once (before that the list is blank).
    Q_PROPERTY(bool loaded READ loaded NOTIFY snapshotChanged)
    // No running chat and no past session.
    Q_PROPERTY(bool empty READ empty NOTIFY snapshotChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        TitleRole,
        CountRole,
        TopPaddingRole,
        ChatRole,
        IconChatRole,
        SetIDRole,
        SlugRole,
        ChatTitleRole,
        SetColorRole,
        HelpRole,
        AskingRole,
        BusyRole,
        StatusRole,
        SinceRole,
        LastPromptRole,
        GoneRole,
        SessionTitleRole,
        GoneLineRole,
        TimeLineRole,
    };

    // What the list shows, kept while the list is hidden.
    struct Snapshot {
        std::vector<QPointer<AgentSession>> running;
        std::vector<SessionHistory::Entry> recent;
        bool loaded = false;
        std::int64_t records = 0;
        std::set<std::string> busy;
    };

    explicit SessionListModel(QObject* parent = nullptr);
    ~SessionListModel() override;

    ProjectModel* project() const;
    void setProject(ProjectModel* project);
    bool shown() const { return shown_; }
    void setShown(bool shown);
    bool loaded() const { return snapshot_.loaded; }
    bool empty() const { return snapshot_.running.empty() && snapshot_.recent.empty(); }
    const Snapshot& snapshot() const { return snapshot_; }

    // The time the texts are drawn for (the system clock when empty), the calendar the days are
    // told by (the user's when empty) and the locale of the time texts (ICU's default).
    std::function<Date()> clock;
    std::function<std::unique_ptr<icu::Calendar>()> calendar;
    icu::Locale locale = icu::Locale::getDefault();
    // From the last change of the records or the working chats to the history's refresh.
    std::chrono::milliseconds delay{200};
    // Where the Codex threads are asked for (the hub's catalogue when empty).
    SessionHistory::CodexSource codex;

    // History refreshes started, and how many of them asked for a new listing of Codex threads.
    int refreshes() const { return refreshes_; }
    int codexListings() const { return codexListings_; }
    // A refresh waits for the end of a burst of changes.
    bool refreshPending() const { return task_.isActive(); }

    // A running chat's row shows its chat, a past session's row reopens it.
    Q_INVOKABLE void activate(int row);
    // "Stop" on the running chat of a row's key (a row's menu holds its key, whatever rows come
    // and go before its choice): interrupts the turn when the chat is still busy; nothing once
    // the row is gone.
    Q_INVOKABLE void stopKey(const QString& key);
    Q_INVOKABLE bool canStopKey(const QString& key) const;
    // "· m:ss" from `since` to `at` (milliseconds since the epoch).
    Q_INVOKABLE QString clockText(double since, double at) const;
    Q_INVOKABLE double now() const;
    // The thumbnail request of a row's icon at `side` points on a screen of `scale`, and the grid's
    // size as its placeholder; empty for a set's chat or an icon that is gone or has no render.
    Q_INVOKABLE QVariant thumb(int row, double side, double scale) const;
    Q_INVOKABLE QVariant placeholder(int row) const;
    Q_INVOKABLE QObject* images() const;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes the snapshot now (the list does it one event after a change it follows).
    void evaluate();

signals:
    void projectChanged();
    void shownChanged();
    void snapshotChanged();
    void countChanged();
    // The list came back on screen: its view scrolls to the top.
    void scrollToTop();

protected:
    QList<int> changedRoles(const SessionListRow& shown, const SessionListRow& next) const override;
    void countMoved() override { emit countChanged(); }

private:
    QObject* projectObject() const;
    void setProjectObject(QObject* project);
    // The row of that key when it is a running chat that is busy; none otherwise.
    const SessionListRow* stoppable(const QString& key) const;
    void changed();
    void watchRunning();
    std::vector<SessionListRow> rows(const icu::Calendar& calendar) const;
    SessionListRow chatRow(const agent::ConversationScope& scope) const;
    void keyMoved();
    void runRefresh();
    Date current() const;
    static QVariant value(const SessionListRow& row, int role);

    QPointer<ProjectModel> project_;
    std::vector<QMetaObject::Connection> projectWatch_;
    std::vector<QMetaObject::Connection> runningWatch_;
    bool shown_ = false;
    Snapshot snapshot_;
    bool pending_ = false;
    bool codexListed_ = false;
    struct Key {
        std::int64_t records = 0;
        std::set<std::string> running;
        bool shown = false;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> key_;
    QTimer task_;
    int refreshes_ = 0;
    int codexListings_ = 0;
};

} // namespace korvanta::app
