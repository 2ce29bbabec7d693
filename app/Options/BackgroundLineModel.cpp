#include "app/Options/BackgroundLineModel.hpp"

#include <chrono>

#include "app/Chat/AgentSession.hpp"

namespace korvanta::app {

BackgroundLineModel::BackgroundLineModel(QObject* parent) : QObject(parent) {
    ticker_.setSingleShot(true);
    ticker_.setTimerType(Qt::PreciseTimer);
    connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
    rest_.setSingleShot(true);
    // A coarse timer may fire a little early; the card never opens before the rest is over.
    rest_.setTimerType(Qt::PreciseTimer);
    connect(&rest_, &QTimer::timeout, this, [this] { setCardShown(hovering_); });
}

QObject* BackgroundLineModel::sessionObject() const { return session_.data(); }

void BackgroundLineModel::setSessionObject(QObject* session) {
    auto* chat = qobject_cast<AgentSession*>(session);
    if (chat == session_) {
        return;
    }
    disconnect(watch_);
    session_ = chat;
    if (chat != nullptr) {
        watch_ = connect(chat, &AgentSession::tasksChanged, this, [this] { read(); });
    }
    emit sessionChanged();
    read();
}

void BackgroundLineModel::read() { setTasks(session_ ? session_->tasks() : std::vector<TaskActivity>{}); }

void BackgroundLineModel::setTasks(std::vector<TaskActivity> tasks) {
    const bool wasActive = active();
    tasks_ = std::move(tasks);
    if (wasActive != active()) {
        if (!active()) {
            // The line goes with its hover area: a later line starts closed.
            setHovering(false);
        }
        emit activeChanged();
    }
    tick();
}

Date BackgroundLineModel::now() const { return clock ? clock() : std::chrono::system_clock::now(); }

QString BackgroundLineModel::toneName(TaskLine::Tone tone) {
    return tone == TaskLine::Tone::fail ? QStringLiteral("fail") : QStringLiteral("quaternary");
}

QString BackgroundLineModel::label() const { return QString::fromStdString(TaskLine::label(tasks_)); }

QString BackgroundLineModel::value() const { return QString::fromStdString(TaskLine::value(tasks_)); }

void BackgroundLineModel::tick() {
    const Date at = now();
    TaskLine::Parts parts;
    std::vector<TaskLine::Entry> entries;
    if (active()) {
        const double elapsed = std::chrono::duration<double>(at - TaskLine::clockStart(tasks_, at)).count();
        parts = TaskLine::parts(tasks_, elapsed);
        for (const TaskActivity& task : tasks_) {
            entries.push_back(TaskLine::entry(task, at));
        }
    }
    if (parts != parts_) {
        parts_ = std::move(parts);
        emit statusChanged();
    }
    entries_.set(entries);
    armTick();
}

// The next tick falls on the next whole second of the line's clock.
void BackgroundLineModel::armTick() {
    if (!active()) {
        ticker_.stop();
        return;
    }
    const Date at = now();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(at - TaskLine::clockStart(tasks_, at)).count();
    const long long wait = 1000 - (((elapsed % 1000) + 1000) % 1000);
    ticker_.start(static_cast<int>(wait));
}

void BackgroundLineModel::setHovering(bool hovering) {
    if (hovering == hovering_) {
        return;
    }
    hovering_ = hovering;
    emit hoveringChanged();
    if (hovering) {
        rest_.start(static_cast<int>(hoverDelay.count()));
    } else {
        rest_.stop();
        setCardShown(false);
    }
}

void BackgroundLineModel::setCardShown(bool shown) {
    if (shown == cardShown_) {
        return;
    }
    cardShown_ = shown;
    emit cardShownChanged();
}

} // namespace korvanta::app
