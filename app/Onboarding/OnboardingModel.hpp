#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

class QQuickWindow;
class QSettings;

namespace korvanta::app {

// The first-run walkthrough: whether it is on screen, which of its four pages shows and which way
// the user last moved. Finishing records "onboardingDone" in the user defaults, which decides
// whether the walkthrough opens by itself at the next launch. GUI thread only.
//
// Every property signals only when a write changes its value.
class OnboardingModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(int step READ stepValue NOTIFY stepChanged)
    Q_PROPERTY(int index READ index NOTIFY stepChanged)
    Q_PROPERTY(bool forward READ forward NOTIFY forwardChanged)
    Q_PROPERTY(int stepCount READ stepCount CONSTANT)
    Q_PROPERTY(bool first READ first NOTIFY stepChanged)
    Q_PROPERTY(bool last READ last NOTIFY stepChanged)
    Q_PROPERTY(QString stepLabel READ stepLabel NOTIFY stepChanged)
    // Shown again after it was finished (Help ▸ Welcome to Korvanta): Escape leaves it.
    Q_PROPERTY(bool replay READ replay NOTIFY shownChanged)

public:
    // The pages in the order the walkthrough shows them.
    enum class Step { welcome, requirements, results, thanks };
    Q_ENUM(Step)
    static constexpr int steps = 4;

    // How the walkthrough turns to the page on screen: the old page (if any) fades out over
    // `leaveMs`; the new one slides in from `offset` points to the side it comes from (28 ahead,
    // -28 back; none with reduced motion, and none for the first page of a showing, which only
    // appears); it reveals its contents after `hold` seconds (a quarter of a second while the
    // window itself comes in, unless motion is reduced).
    struct Turn {
        int page = 0;
        bool slides = false;
        double offset = 0;
        int leaveMs = 0;
        double hold = 0;
        bool operator==(const Turn&) const = default;
    };
    static Turn turnTo(int page, bool forward, bool reduced, bool replacing, bool launching);

    explicit OnboardingModel(QSettings& defaults, QObject* parent = nullptr);

    bool shown() const { return shown_; }
    Step step() const { return step_; }
    int stepValue() const { return static_cast<int>(step_); }
    bool forward() const { return forward_; }
    int index() const { return static_cast<int>(step_); }
    int stepCount() const { return steps; }
    bool first() const { return index() == 0; }
    bool last() const { return index() == steps - 1; }
    bool replay() const { return replay_; }
    // The step dots' accessible name: "Step 3 of 4".
    QString stepLabel() const;

    // Opens the walkthrough at its first page, also after it was finished (a replay).
    Q_INVOKABLE void present();
    // One page on; on the last page it finishes the walkthrough.
    Q_INVOKABLE void next();
    // One page back; nothing on the first page.
    Q_INVOKABLE void back();
    // Records "onboardingDone" and hides the walkthrough; the page stays where it is.
    Q_INVOKABLE void finish();
    // The turn to the page on screen, as {page, slides, offset, leave, hold}; `replacing` says
    // whether a page shows already, `launching` whether the window is still coming in.
    Q_INVOKABLE QVariantMap turn(bool reduced, bool replacing, bool launching) const;

    // Performance marks (log category "app.korvanta.Korvanta.HotPath"; nothing while it is off):
    // the next frame `window` puts on screen is marked as the one that shows page `page` whole,
    // its entrances done ("event walkthroughDrawn <page>"). A turn to a page is marked when the
    // step changes ("event walkthroughTurn <page>").
    Q_INVOKABLE void markDrawn(QQuickWindow* window, int page);

    // Whether the user defaults record a finished walkthrough (absent or unreadable reads as no).
    static bool done(const QSettings& defaults);

signals:
    void shownChanged();
    void stepChanged();
    void forwardChanged();
    // The walkthrough was finished (by its last page's button or the window's own finish).
    void finished();

private:
    void go(Step to, bool forward);
    void setShown(bool shown);
    void setForward(bool forward);

    QSettings& defaults_;
    bool shown_ = false;
    bool replay_ = false;
    Step step_ = Step::welcome;
    bool forward_ = true;
};

} // namespace korvanta::app
