#include "app/Onboarding/OnboardingModel.hpp"

#include <memory>
#include <string>

#include <QQuickWindow>
#include <QSettings>

#include "app/Base/Perf.hpp"
#include "app/Project/ProjectModel.hpp"

namespace korvanta::app {

namespace {
constexpr auto doneKey = "onboardingDone";
}

OnboardingModel::OnboardingModel(QSettings& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {}

OnboardingModel::Turn OnboardingModel::turnTo(int page, bool forward, bool reduced, bool replacing, bool launching) {
    Turn turn;
    turn.page = page;
    turn.slides = replacing;
    turn.offset = replacing && !reduced ? (forward ? 28 : -28) : 0;
    turn.leaveMs = replacing ? (reduced ? 200 : 140) : 0;
    turn.hold = launching && !reduced ? 0.25 : 0;
    return turn;
}

QVariantMap OnboardingModel::turn(bool reduced, bool replacing, bool launching) const {
    const Turn turn = turnTo(index(), forward_, reduced, replacing, launching);
    return {{QStringLiteral("page"), turn.page},
            {QStringLiteral("slides"), turn.slides},
            {QStringLiteral("offset"), turn.offset},
            {QStringLiteral("leave"), turn.leaveMs},
            {QStringLiteral("hold"), turn.hold}};
}

QString OnboardingModel::stepLabel() const {
    return QStringLiteral("Step %1 of %2").arg(index() + 1).arg(steps);
}

void OnboardingModel::present() {
    if (step_ != Step::welcome) {
        step_ = Step::welcome;
        emit stepChanged();
    }
    setForward(true);
    if (!shown_) {
        replay_ = done(defaults_);
    }
    setShown(true);
}

void OnboardingModel::next() {
    const int i = index();
    if (i + 1 < steps) {
        go(static_cast<Step>(i + 1), true);
        return;
    }
    finish();
}

void OnboardingModel::back() {
    const int i = index();
    if (i < 1) {
        return;
    }
    go(static_cast<Step>(i - 1), false);
}

void OnboardingModel::finish() {
    defaults_.setValue(doneKey, true);
    defaults_.sync();
    const bool was = shown_;
    setShown(false);
    if (was) {
        emit finished();
    }
}

void OnboardingModel::markDrawn(QQuickWindow* window, int page) {
    if (window == nullptr || !Perf::enabled()) {
        return;
    }
    // The threaded render loop swaps on its own thread: the news comes over as a queued call,
    // once.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        window, &QQuickWindow::frameSwapped, this,
        [connection, page] {
            QObject::disconnect(*connection);
            Perf::event("walkthroughDrawn", std::to_string(page));
        },
        Qt::QueuedConnection);
}

bool OnboardingModel::done(const QSettings& defaults) {
    return ProjectModel::flagFromSetting(defaults.value(doneKey), false);
}

// The direction is written first, so that a view rebuilt for the new page already sees it.
void OnboardingModel::go(Step to, bool forward) {
    setForward(forward);
    if (step_ != to) {
        step_ = to;
        Perf::event("walkthroughTurn", std::to_string(index()));
        emit stepChanged();
    }
}

void OnboardingModel::setShown(bool shown) {
    if (shown_ != shown) {
        shown_ = shown;
        emit shownChanged();
    }
}

void OnboardingModel::setForward(bool forward) {
    if (forward_ != forward) {
        forward_ = forward;
        emit forwardChanged();
    }
}

} // namespace korvanta::app
