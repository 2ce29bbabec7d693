#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QTimer>

#include "app/Banners/CopyConfirmation.hpp"

namespace korvanta::app {

// A shell command the user copies to run it: shown on one line, never run. Its copy button puts
// the whole command on the clipboard as plain text and reads "Copied" for 1.6 s after each
// press. GUI thread only.
class CommandFieldModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString command READ command WRITE setCommand NOTIFY commandChanged)
    // The command as one line of plain text (its tooltip shows the same).
    Q_PROPERTY(QString shownCommand READ shownCommand NOTIFY commandChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    // How long each press shows "Copied", in seconds (1.6 unless set).
    Q_PROPERTY(double confirmSeconds READ confirmSeconds WRITE setConfirmSeconds NOTIFY confirmSecondsChanged)

public:
    using Clock = CopyConfirmation::Clock;

    explicit CommandFieldModel(QObject* parent = nullptr);

    QString command() const { return command_; }
    void setCommand(const QString& command);
    QString shownCommand() const { return shown_; }
    bool copied() const { return copied_; }
    double confirmSeconds() const { return confirmation_.shown().count() / 1000.0; }
    void setConfirmSeconds(double seconds);

    // Copies the command and shows the confirmation.
    Q_INVOKABLE void copy();

    // The clock the confirmation reads, and where the text goes: the steady clock and the
    // clipboard unless a test says otherwise.
    std::function<Clock::time_point()> now;
    std::function<void(const QString&)> putOnClipboard;

    // Reads the clock again (the timer does so when the confirmation is due to end).
    void tick();
    // How long until the timer reads the clock again; nothing while it waits for nothing.
    std::optional<std::chrono::milliseconds> pendingTick() const;

    // A command as one line: control characters removed, line breaks shown as "↵", tabs as
    // spaces.
    static QString oneLine(const QString& command);

signals:
    void commandChanged();
    void copiedChanged();
    void confirmSecondsChanged();

private:
    Clock::time_point clockNow() const;
    void arm();

    QString command_;
    QString shown_;
    bool copied_ = false;
    CopyConfirmation confirmation_;
    QTimer timer_;
};

} // namespace korvanta::app
