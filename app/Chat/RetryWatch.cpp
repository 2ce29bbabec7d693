#include "app/Chat/RetryWatch.hpp"

#include <utility>

#include "agent/Conversation/OutsideText.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta::app {

RetryWatch::RetryWatch(std::function<void()> giveUp, std::function<void()> overdue)
    : giveUp_(std::move(giveUp)), overdue_(std::move(overdue)) {
    limitTimer_.setSingleShot(true);
    graceTimer_.setSingleShot(true);
    QObject::connect(&limitTimer_, &QTimer::timeout, [this] { this->giveUp(); });
    QObject::connect(&graceTimer_, &QTimer::timeout, [this] {
        if (abandoned_ && overdue_) {
            overdue_();
        }
    });
}

void RetryWatch::setLimits(std::chrono::milliseconds limit, std::chrono::milliseconds grace) {
    limit_ = limit;
    grace_ = grace;
}

void RetryWatch::retrying(std::string reason, bool stalled) {
    reason_ = std::move(reason);
    if (abandoned_) {
        return;
    }
    if (stalled) {
        giveUp();
        return;
    }
    if (!limitTimer_.isActive()) {
        limitTimer_.start(limit_);
    }
}

void RetryWatch::progressed() {
    if (abandoned_) {
        return;
    }
    limitTimer_.stop();
    reason_.reset();
}

void RetryWatch::ended() {
    limitTimer_.stop();
    graceTimer_.stop();
    reason_.reset();
    abandoned_.reset();
}

void RetryWatch::giveUp() {
    if (abandoned_ || !reason_) {
        return;
    }
    limitTimer_.stop();
    abandoned_ = reason_;
    graceTimer_.start(grace_);
    if (giveUp_) {
        giveUp_();
    }
}

agent::TurnResult RetryWatch::settle(agent::TurnResult result) const {
    if (!abandoned_) {
        return result;
    }
    result.subtype = "error";
    result.isError = true;
    result.terminalReason.reset();
    result.text = *abandoned_;
    return result;
}

agent::TurnResult RetryWatch::failed(std::string reason, std::optional<std::chrono::milliseconds> elapsed) {
    agent::TurnResult result;
    result.subtype = "error";
    result.isError = true;
    result.text = std::move(reason);
    if (elapsed) {
        result.durationMs = elapsed->count();
    }
    return result;
}

std::string RetryWatch::reasonOf(const std::string& text, const std::optional<std::string>& detail) {
    std::string reason = TextRules::trimmed(agent::OutsideText::plain(text));
    const std::string more = detail ? TextRules::trimmed(agent::OutsideText::plain(*detail)) : std::string();
    if (!more.empty()) {
        reason += reason.empty() ? more : " (" + more + ")";
    }
    return reason;
}

} // namespace korvanta::app
