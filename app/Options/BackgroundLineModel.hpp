#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "app/Chat/Rows/TaskActivity.hpp"
#include "app/Options/TaskEntryModel.hpp"
#include "app/Options/TaskLine.hpp"
#include "core/Base/StateCoding.hpp"

namespace korvanta::app {

class AgentSession;

// The background task line of one chat: whether it shows (while the chat lists tasks), its
// status pieces ticking once a second from the earliest running task's start, its accessibility
// texts, and the card of every task that opens once the pointer has rested on the line for
// `hoverDelay` and closes as soon as it leaves. Reads the chat's task list only. GUI thread only.
class BackgroundLineModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    // The status in its parts (see TaskLine::Parts): each its own text, so a tick changes the
    // clock's text alone.
    Q_PROPERTY(QString summary READ summary NOTIFY statusChanged)
    Q_PROPERTY(QString failed READ failed NOTIFY statusChanged)
    Q_PROPERTY(QString stopped READ stopped NOTIFY statusChanged)
    Q_PROPERTY(QString clock READ clockText NOTIFY statusChanged)
    Q_PROPERTY(QString label READ label NOTIFY statusChanged)
    Q_PROPERTY(QString value READ value NOTIFY statusChanged)
    // The card's rows (see TaskEntryModel).
    Q_PROPERTY(QObject* entries READ entriesObject CONSTANT)
    Q_PROPERTY(bool hovering READ hovering WRITE setHovering NOTIFY hoveringChanged)
    Q_PROPERTY(bool cardShown READ cardShown NOTIFY cardShownChanged)

public:
    explicit BackgroundLineModel(QObject* parent = nullptr);

    QObject* sessionObject() const;
    void setSessionObject(QObject* session);
    // Shows this task list instead of a chat's (the harness and tests).
    void setTasks(std::vector<TaskActivity> tasks);

    bool active() const { return !tasks_.empty(); }
    const TaskLine::Parts& parts() const { return parts_; }
    QString summary() const { return QString::fromStdString(parts_.summary); }
    QString failed() const { return QString::fromStdString(parts_.failed); }
    QString stopped() const { return QString::fromStdString(parts_.stopped); }
    QString clockText() const { return QString::fromStdString(parts_.clock); }
    QString label() const;
    QString value() const;
    const TaskEntryModel& entries() const { return entries_; }
    bool hovering() const { return hovering_; }
    void setHovering(bool hovering);
    bool cardShown() const { return cardShown_; }

    // The time the texts are drawn for; the system clock when empty.
    std::function<Date()> clock;
    // How long the pointer rests on the line before the card opens.
    std::chrono::milliseconds hoverDelay{300};
    // Draws the texts for the clock's time now (the line's own timer calls it once a second).
    void tick();

    static QString toneName(TaskLine::Tone tone);

signals:
    void sessionChanged();
    void activeChanged();
    void statusChanged();
    void hoveringChanged();
    void cardShownChanged();

private:
    QObject* entriesObject() { return &entries_; }
    Date now() const;
    void read();
    void armTick();
    void setCardShown(bool shown);

    QPointer<AgentSession> session_;
    QMetaObject::Connection watch_;
    std::vector<TaskActivity> tasks_;
    TaskLine::Parts parts_;
    TaskEntryModel entries_;
    bool hovering_ = false;
    bool cardShown_ = false;
    QTimer ticker_;
    QTimer rest_;
};

} // namespace korvanta::app
