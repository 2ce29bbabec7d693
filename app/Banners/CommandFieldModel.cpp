#include "app/Banners/CommandFieldModel.hpp"

#include <cmath>

#include <QClipboard>
#include <QGuiApplication>

#include "core/Base/OutsideText.hpp"

namespace korvanta::app {

CommandFieldModel::CommandFieldModel(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &CommandFieldModel::tick);
}

void CommandFieldModel::setCommand(const QString& command) {
    if (command_ == command) {
        return;
    }
    command_ = command;
    shown_ = oneLine(command);
    emit commandChanged();
}

void CommandFieldModel::setConfirmSeconds(double seconds) {
    if (!(seconds >= 0) || seconds > 60) {
        return;
    }
    const auto shown = std::chrono::milliseconds(std::llround(seconds * 1000));
    if (shown == confirmation_.shown()) {
        return;
    }
    confirmation_.setShown(shown);
    emit confirmSecondsChanged();
}

QString CommandFieldModel::oneLine(const QString& command) {
    QString plain = QString::fromStdString(OutsideText::plain(command.toStdString()));
    plain.replace(QLatin1Char('\t'), QLatin1Char(' '));
    plain.replace(QLatin1Char('\n'), QStringLiteral(" \u21B5 "));
    return plain;
}

CommandFieldModel::Clock::time_point CommandFieldModel::clockNow() const { return now ? now() : Clock::now(); }

void CommandFieldModel::copy() {
    if (putOnClipboard) {
        putOnClipboard(command_);
    } else if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard != nullptr) {
        clipboard->clear();
        clipboard->setText(command_);
    }
    confirmation_.press(clockNow());
    tick();
}

void CommandFieldModel::tick() {
    const bool copied = confirmation_.copied(clockNow());
    if (copied != copied_) {
        copied_ = copied;
        emit copiedChanged();
    }
    arm();
}

void CommandFieldModel::arm() {
    if (auto wait = pendingTick()) {
        timer_.start(static_cast<int>(wait->count()));
    } else {
        timer_.stop();
    }
}

std::optional<std::chrono::milliseconds> CommandFieldModel::pendingTick() const {
    const Clock::time_point at = clockNow();
    auto next = confirmation_.nextChange(at);
    if (!next) {
        return std::nullopt;
    }
    // Rounded up, so the timer never wakes before the change is due.
    return std::chrono::ceil<std::chrono::milliseconds>(*next - at);
}

} // namespace korvanta::app
