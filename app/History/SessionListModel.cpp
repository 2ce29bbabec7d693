#include "app/History/SessionListModel.hpp"

#include <algorithm>
#include <cmath>

#include "agent/Conversation/BackgroundTask.hpp"
#include "app/Base/RelativeDate.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Chat/ConversationHub.hpp"
#include "app/Hosts/AgentHost.hpp"
#include "app/History/RunningOrder.hpp"
#include "app/Images/ImagePipeline.hpp"
#include "app/Images/PipelineImageRequest.hpp"
#include "app/Project/ProjectModel.hpp"

namespace korvanta::app {

namespace {

std::string scopeKey(const agent::ConversationScope& scope) {
    return scope.setID() + "/" + scope.slug().value_or(std::string());
}

double msOf(Date date) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

bool isIcon(const agent::ConversationScope& scope) {
    return scope.kind() == agent::ConversationScope::Kind::icon && scope.slug().has_value();
}

} // namespace

SessionListModel::SessionListModel(QObject* parent) : IdListModel<SessionListRow>(parent) {
    task_.setSingleShot(true);
    connect(&task_, &QTimer::timeout, this, &SessionListModel::runRefresh);
}

SessionListModel::~SessionListModel() {
    for (const auto& connection : projectWatch_) {
        disconnect(connection);
    }
    for (const auto& connection : runningWatch_) {
        disconnect(connection);
    }
}

ProjectModel* SessionListModel::project() const { return project_.data(); }

QObject* SessionListModel::projectObject() const { return project_.data(); }

void SessionListModel::setProjectObject(QObject* project) { setProject(qobject_cast<ProjectModel*>(project)); }

void SessionListModel::setProject(ProjectModel* project) {
    if (project_ == project) {
        return;
    }
    for (const auto& connection : projectWatch_) {
        disconnect(connection);
    }
    projectWatch_.clear();
    project_ = project;
    key_.reset();
    if (project_) {
        projectWatch_.push_back(connect(project_, &ProjectModel::recordsVersionChanged, this, &SessionListModel::changed));
        projectWatch_.push_back(connect(&project_->sessionHistory(), &SessionHistory::entriesChanged, this,
                                        &SessionListModel::changed));
        projectWatch_.push_back(connect(&project_->sessionHistory(), &SessionHistory::loadedChanged, this,
                                        &SessionListModel::changed));
        if (auto* hub = project_->hub()) {
            projectWatch_.push_back(
                connect(hub, &ConversationHub::busyScopesChanged, this, &SessionListModel::changed));
        }
    }
    emit projectChanged();
    if (shown_) {
        evaluate();
    }
}

void SessionListModel::setShown(bool shown) {
    if (shown_ == shown) {
        return;
    }
    shown_ = shown;
    emit shownChanged();
    if (shown_) {
        emit scrollToTop();
        evaluate();
    } else {
        codexListed_ = false;
        keyMoved();
    }
}

void SessionListModel::changed() {
    // Hidden, the list reads nothing; shown, a burst of changes makes one evaluation.
    if (!shown_ || pending_) {
        return;
    }
    pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            pending_ = false;
            evaluate();
        },
        Qt::QueuedConnection);
}

Date SessionListModel::current() const { return clock ? clock() : std::chrono::system_clock::now(); }

double SessionListModel::now() const { return msOf(current()); }

void SessionListModel::evaluate() {
    if (!shown_) {
        return;
    }
    Snapshot next;
    ConversationHub* hub = project_ ? project_->hub() : nullptr;
    if (project_) {
        std::vector<RunningChat> running;
        std::set<std::string> held;
        if (hub) {
            for (const auto& scope : hub->busyScopes()) {
                next.busy.insert(scopeKey(scope));
                auto found = hub->conversations().find(scope);
                if (found == hub->conversations().end() || found->second == nullptr) {
                    continue;
                }
                next.running.push_back(found->second);
                if (found->second->sessionID()) {
                    held.insert(*found->second->sessionID());
                }
            }
        }
        std::stable_sort(next.running.begin(), next.running.end(),
                         [](const QPointer<AgentSession>& a, const QPointer<AgentSession>& b) {
                             return RunningOrder::precedes(RunningChat::of(*a), RunningChat::of(*b));
                         });
        const SessionHistory& history = project_->sessionHistory();
        for (const auto& entry : history.entries()) {
            if (!held.contains(entry.session)) {
                next.recent.push_back(entry);
            }
        }
        next.loaded = history.loaded();
        next.records = project_->recordsVersion();
    }
    const bool wasLoaded = snapshot_.loaded;
    const bool wasEmpty = empty();
    snapshot_ = std::move(next);
    watchRunning();
    std::unique_ptr<icu::Calendar> days;
    if (calendar) {
        days = calendar();
    } else {
        days = RelativeDate::userCalendar();
    }
    apply(days ? rows(*days) : std::vector<SessionListRow>{});
    if (wasLoaded != snapshot_.loaded || wasEmpty != empty()) {
        emit snapshotChanged();
    }
    keyMoved();
}

void SessionListModel::watchRunning() {
    for (const auto& connection : runningWatch_) {
        disconnect(connection);
    }
    runningWatch_.clear();
    for (const auto& chat : snapshot_.running) {
        if (!chat) {
            continue;
        }
        for (auto signal : {&AgentSession::askingChanged, &AgentSession::sessionIDChanged,
                            &AgentSession::turnStartedChanged, &AgentSession::tasksChanged, &AgentSession::busyChanged,
                            &AgentSession::lastPromptChanged}) {
            runningWatch_.push_back(connect(chat.data(), signal, this, &SessionListModel::changed));
        }
    }
}

SessionListRow SessionListModel::chatRow(const agent::ConversationScope& scope) const {
    SessionListRow row;
    row.scope = scope;
    row.setColor = ProjectModel::setColor(scope.setID());
    if (isIcon(scope)) {
        auto icon = project_ ? project_->icon(scope.setID(), *scope.slug()) : std::nullopt;
        row.chatTitle = icon ? icon->icon.title : *scope.slug();
    } else {
        auto set = project_ ? project_->set(scope.setID()) : std::nullopt;
        row.chatTitle = set ? set->title : scope.setID();
    }
    return row;
}

std::vector<SessionListRow> SessionListModel::rows(const icu::Calendar& calendar) const {
    std::vector<SessionListRow> out;
    const Date now = current();
    if (!snapshot_.running.empty()) {
        SessionListRow section;
        section.id = "section/Running";
        section.title = "Running";
        section.count = static_cast<int>(snapshot_.running.size());
        out.push_back(std::move(section));
    }
    for (const auto& chat : snapshot_.running) {
        if (!chat) {
            continue;
        }
        SessionListRow row = chatRow(chat->scope());
        row.kind = SessionListRow::Kind::running;
        row.id = "running/" + scopeKey(chat->scope());
        row.chat = chat;
        row.help = isIcon(chat->scope()) ? "Show this icon and its chat" : "Show this set and its chat";
        row.asking = chat->asking();
        row.busy = chat->busy();
        if (chat->busy()) {
            row.status = "Working";
        } else {
            std::vector<agent::BackgroundTask::Kind> kinds;
            for (const auto& task : chat->tasks()) {
                if (!task.outcome) {
                    kinds.push_back(task.task.kind);
                }
            }
            row.status = agent::BackgroundTask::summary(kinds);
        }
        row.since = RunningOrder::runningSince(RunningChat::of(*chat));
        row.lastPrompt = chat->lastPrompt().value_or(std::string());
        out.push_back(std::move(row));
    }
    bool first = snapshot_.running.empty();
    for (SessionDay day : {SessionDay::today, SessionDay::yesterday, SessionDay::earlier}) {
        bool opened = false;
        for (const auto& entry : snapshot_.recent) {
            if (SessionDays::day(entry.modified, now, calendar) != day) {
                continue;
            }
            if (!opened) {
                SessionListRow section;
                section.title = SessionDays::title(day);
                section.id = "section/" + section.title;
                section.topPadding = first ? 0 : 12;
                out.push_back(std::move(section));
                opened = true;
                first = false;
            }
            SessionListRow row = chatRow(entry.scope);
            row.kind = SessionListRow::Kind::past;
            row.id = "past/" + entry.id();
            row.entry = entry;
            const bool codex = entry.harness == agent::Harness::codex;
            if (entry.gone()) {
                row.help = codex ? "Codex no longer has this thread, so it can't be reopened"
                                 : "Claude Code no longer has this session's transcript, so it can't be reopened";
                row.goneLine = codex ? "Codex thread gone from this computer" : "Claude transcript gone from this computer";
            } else {
                row.help = "Open this session";
                row.sessionTitle = entry.title.value_or("Untitled session");
                row.timeLine = SessionDays::time(day, *entry.modified, now, calendar, locale) + " \u00b7 " +
                               (codex ? "Codex" : "Claude Code");
            }
            out.push_back(std::move(row));
        }
    }
    return out;
}

void SessionListModel::keyMoved() {
    Key key{snapshot_.records, snapshot_.busy, shown_};
    if (key_ && *key_ == key) {
        return;
    }
    key_ = key;
    // The running task ends; a new one starts for the new key.
    task_.stop();
    if (!shown_ || !project_) {
        return;
    }
    if (!project_->sessionHistory().loaded()) {
        runRefresh();
        return;
    }
    task_.start(delay);
}

void SessionListModel::runRefresh() {
    if (!shown_ || !project_) {
        return;
    }
    const bool listed = codexListed_;
    codexListed_ = true;
    ++refreshes_;
    if (!listed) {
        ++codexListings_;
    }
    ConversationHub* hub = project_->hub();
    SessionHistory::CodexSource source = codex;
    if (!source) {
        source = SessionHistory::catalog(hub ? hub->codexThreads() : nullptr);
    }
    project_->sessionHistory().refresh(project_->chatSessions(), hub ? hub->cwd() : project_->root(),
                                       std::move(source), !listed);
}

void SessionListModel::activate(int row) {
    if (row < 0 || row >= count() || !project_) {
        return;
    }
    const SessionListRow& item = items()[static_cast<std::size_t>(row)];
    if (item.kind == SessionListRow::Kind::running) {
        project_->showChat(item.scope);
    } else if (item.kind == SessionListRow::Kind::past && item.entry) {
        const SessionHistory::Entry entry = *item.entry;
        project_->openSession(entry);
    }
}

const SessionListRow* SessionListModel::stoppable(const QString& key) const {
    const std::string id = key.toStdString();
    const auto& rows = items();
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const SessionListRow& row) { return row.id == id; });
    if (found == rows.end() || found->kind != SessionListRow::Kind::running || !found->chat || !found->chat->busy()) {
        return nullptr;
    }
    return &*found;
}

bool SessionListModel::canStopKey(const QString& key) const { return stoppable(key) != nullptr; }

void SessionListModel::stopKey(const QString& key) {
    if (const SessionListRow* row = stoppable(key)) {
        if (auto host = row->chat->host()) {
            host->interrupt();
        }
    }
}

QString SessionListModel::clockText(double since, double at) const {
    const double seconds = std::isfinite(since) && std::isfinite(at) ? (at - since) / 1000.0 : 0.0;
    return QStringLiteral("\u00b7 ") + QString::fromStdString(agent::BackgroundTask::clock(seconds));
}

QVariant SessionListModel::thumb(int row, double side, double scale) const {
    if (row < 0 || row >= count() || !project_) {
        return {};
    }
    const auto& scope = items()[static_cast<std::size_t>(row)].scope;
    if (!isIcon(scope)) {
        return {};
    }
    auto icon = project_->icon(scope.setID(), *scope.slug());
    if (!icon) {
        return {};
    }
    auto request = PipelineImageRequest::thumb(*icon, PipelineImageRequest::pixelsFor(side, scale));
    return request ? QVariant::fromValue(*request) : QVariant();
}

QVariant SessionListModel::placeholder(int row) const {
    if (row < 0 || row >= count() || !project_ || project_->thumbPixels() < 1) {
        return {};
    }
    const auto& scope = items()[static_cast<std::size_t>(row)].scope;
    if (!isIcon(scope)) {
        return {};
    }
    auto icon = project_->icon(scope.setID(), *scope.slug());
    if (!icon) {
        return {};
    }
    auto request = PipelineImageRequest::thumb(*icon, static_cast<int>(project_->thumbPixels()));
    return request ? QVariant::fromValue(*request) : QVariant();
}

QObject* SessionListModel::images() const {
    return project_ ? project_->property("images").value<QObject*>() : nullptr;
}

QVariant SessionListModel::value(const SessionListRow& row, int role) {
    auto text = [](const std::string& s) { return QString::fromStdString(s); };
    switch (role) {
    case KindRole:
        return row.kind == SessionListRow::Kind::section   ? QStringLiteral("section")
               : row.kind == SessionListRow::Kind::running ? QStringLiteral("running")
                                                           : QStringLiteral("past");
    case KeyRole:
        return text(row.id);
    case TitleRole:
        return text(row.title);
    case CountRole:
        return row.count;
    case TopPaddingRole:
        return row.topPadding;
    case ChatRole:
        return QVariant::fromValue<QObject*>(row.chat.data());
    case IconChatRole:
        return isIcon(row.scope);
    case SetIDRole:
        return text(row.scope.setID());
    case SlugRole:
        return text(row.scope.slug().value_or(std::string()));
    case ChatTitleRole:
        return text(row.chatTitle);
    case SetColorRole:
        return row.setColor;
    case HelpRole:
        return text(row.help);
    case AskingRole:
        return row.asking;
    case BusyRole:
        return row.busy;
    case StatusRole:
        return text(row.status);
    case SinceRole:
        return row.since ? msOf(*row.since) : -1.0;
    case LastPromptRole:
        return text(row.lastPrompt);
    case GoneRole:
        return row.entry && row.entry->gone();
    case SessionTitleRole:
        return text(row.sessionTitle);
    case GoneLineRole:
        return text(row.goneLine);
    case TimeLineRole:
        return text(row.timeLine);
    default:
        return {};
    }
}

QVariant SessionListModel::data(const QModelIndex& index, int role) const {
    const SessionListRow* row = at(index);
    return row ? value(*row, role) : QVariant();
}

QList<int> SessionListModel::changedRoles(const SessionListRow& shown, const SessionListRow& next) const {
    QList<int> roles;
    for (int role = KindRole; role <= TimeLineRole; ++role) {
        if (value(shown, role) != value(next, role)) {
            roles.push_back(role);
        }
    }
    return roles;
}

QHash<int, QByteArray> SessionListModel::roleNames() const {
    return {{KindRole, "kind"},
            {KeyRole, "key"},
            {TitleRole, "title"},
            {CountRole, "count"},
            {TopPaddingRole, "topPadding"},
            {ChatRole, "chat"},
            {IconChatRole, "iconChat"},
            {SetIDRole, "setID"},
            {SlugRole, "slug"},
            {ChatTitleRole, "chatTitle"},
            {SetColorRole, "setColor"},
            {HelpRole, "help"},
            {AskingRole, "asking"},
            {BusyRole, "busy"},
            {StatusRole, "status"},
            {SinceRole, "since"},
            {LastPromptRole, "lastPrompt"},
            {GoneRole, "gone"},
            {SessionTitleRole, "sessionTitle"},
            {GoneLineRole, "goneLine"},
            {TimeLineRole, "timeLine"}};
}

} // namespace korvanta::app
