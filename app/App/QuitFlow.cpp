#include "app/App/QuitFlow.hpp"

namespace korvanta::app {

QuitFlow::QuitFlow(std::function<std::optional<Warning>()> warning, bool background, QObject* parent)
    : QObject(parent), warning_(std::move(warning)), background_(background) {}

bool QuitFlow::request(Source source) {
    if (state_ == State::quitting) {
        return true;
    }
    // Nobody would see a dialog in a background launch or at logout; a second SIGTERM while
    // the dialog waits means the sender wants the process gone.
    const bool force = source == Source::logout || (source == Source::termination && (background_ || asking()));
    if (force) {
        quit();
        return true;
    }
    if (state_ == State::asking) {
        emit askRequested();  // brings the one dialog forward again
        return false;
    }
    shown_ = warning_ ? warning_() : std::nullopt;
    if (!shown_) {
        quit();
        return true;
    }
    state_ = State::asking;
    emit stateChanged();
    emit askRequested();
    return false;
}

void QuitFlow::answer(bool quitAnyway) {
    if (state_ != State::asking) {
        return;
    }
    if (quitAnyway) {
        quit();
        return;
    }
    state_ = State::idle;
    shown_.reset();
    emit stateChanged();
}

void QuitFlow::quit() {
    state_ = State::quitting;
    emit stateChanged();
    emit quitNow();
}

} // namespace korvanta::app
