#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QTimer>

#include "app/Base/Perf.hpp"
#include "app/Drive/FrameTally.hpp"
#include "app/Drive/PerfLine.hpp"
#include "app/Drive/PerfPass.hpp"
#include "app/Drive/PerfWheel.hpp"
#include "app/Drive/SleepInhibitor.hpp"
#include "core/Base/Environment.hpp"
#include "core/Store/IconSnapshot.hpp"

class QQuickItem;
class QQuickWindow;

namespace korvanta::app {

class FrameClock;
class GridHover;
class ProjectModel;

// The performance drive of a scripted launch (see PerfScenario): finds the project window's
// library grid, lets it settle, then runs its scenario, "scroll" (the grid scrolled to the bottom
// and back by its position, frame by frame), "scroll-wheel" (the same by synthesised wheel
// gestures), "open" (ten icons opened into the detail view and back) or "memory" (all three with
// the process's memory between them), counting the window's frames meanwhile; it writes one
// "PERF " line per event (PerfLine) and quits the application at the end, keeping the computer
// from idle-sleeping meanwhile (SleepInhibitor). One per process. GUI thread only.
class PerfDriver : public QObject {
    Q_OBJECT

public:
    // What the driver reaches of the application.
    struct Hooks {
        // The open project (asked again until it is there and loaded).
        std::function<ProjectModel*()> project;
        // The project window.
        std::function<QQuickWindow*()> window;
        // The application's ordinary termination; QCoreApplication::quit when empty.
        std::function<void()> quit;
    };

    // `scenario` is the launch's (PerfScenario); `environment` gives the log file and the resting
    // pointer. The application makes one driver per process, once its background work has
    // started; nothing runs before `run`.
    PerfDriver(std::string scenario, Hooks hooks, const Environment& environment, QObject* parent = nullptr);
    ~PerfDriver() override;

    // The whole scenario, from the first line to the request to quit; returns at once.
    void run();
    // The run wrote its "done" line with no "error" line before it.
    bool succeeded() const { return finished_ && !failed_; }

    // The waits of the run, in milliseconds (tests shorten nothing: these are the drive's own).
    static constexpr int windowChecks = 600;
    static constexpr int windowCheckWait = 50;
    static constexpr int gridTries = 100;
    static constexpr int gridTryWait = 100;
    // A scroll pass may take a minute plus a second per 500 points of its distance (the pass
    // cruises at 750 to 1500 points per second), so a tall grid's pass is not cut short.
    static constexpr int passLimit = 60000;
    static int passLimitFor(double distance);

    // The grid's scroll view among a window's items: the tallest Flickable (by its content) wider
    // than 300 points, the first found on equal heights; hidden items are passed over.
    static QQuickItem* tallestFlickable(QQuickItem* root);

private:
    using Next = std::function<void()>;
    using Step = std::function<void(Next)>;
    void chain(std::vector<Step> steps, Next done);
    void after(int milliseconds, Next next);

    void say(const std::string& text);
    // Writes an "error" line: the run has failed.
    void fail(const std::string& text);
    void stage(const std::string& label);
    double now() const;

    void searchGrid();
    void findGrid(std::function<void(bool)> done);
    void checkWindow(int check, std::function<void(bool)> done);
    void tryGrid(int attempt, std::function<void(bool)> done);
    void describeWindow();
    void runScenario(Next done);
    void closing();
    // Gives the sleep inhibitor back, writes "done" and quits a moment later.
    void finish();

    bool startCounting();
    void stopCounting();
    void tick(double seconds);
    void step(double frameTime);
    // A drive (the frames its stage shows) begins or ends.
    void driving(bool on);

    void scrollStage(const std::string& name, Next done);
    void scrollPass(double target, Next done);
    void passOver();
    void wheelStep(double move, long flick);
    void post(const PerfWheel::Event& event);
    void openStage(const std::string& name, Next done);
    void openOne(long position, const IconSnapshot& icon, Next next);
    std::optional<QRectF> thumbFrame(long position);
    std::optional<QPointF> cellCenter(long position);
    void checkHover(long position, const IconSnapshot& icon);
    std::string reportedFrame(const std::string& id) const;

    void footprint(const std::string& label);
    void breakdown(const std::string& label, Next done);

    // The grid's scroll view.
    double contentY() const;
    void setContentY(double y);
    double contentTop() const;
    double flickNumber(const char* name) const;
    GridHover* hover() const;
    void rest(const std::optional<QPointF>& scene);

    const std::string scenario_;
    Hooks hooks_;
    PerfLine line_;
    const bool hovering_;
    SleepInhibitor inhibitor_;
    QPointer<ProjectModel> model_;
    QPointer<QQuickWindow> window_;
    QPointer<QQuickItem> flick_;
    QPointer<FrameClock> clock_;
    QMetaObject::Connection frames_;
    std::optional<FrameTally> tally_;
    std::size_t longSeen_ = 0;
    double began_ = 0;
    double nominal_ = 1.0 / 60.0;
    std::string stageName_ = "-";
    long driveIndex_ = -1;
    double driveStart_ = 0;
    Perf::IntervalState drive_;
    std::optional<PerfPass> pass_;
    Next passDone_;
    QTimer passGuard_;
    bool wheelMode_ = false;
    PerfWheel wheel_;
    long wheelEvents_ = 0;
    std::optional<QPointF> restingPoint_;
    bool failed_ = false;
    bool finished_ = false;
};

} // namespace korvanta::app
