/*
 * Runs one scripted performance scenario as a chain of callbacks on the GUI thread and logs what
 * it measures. Control goes from the sleep inhibitor through polling for window, project and grid
 * to a settling wait, the scenario's steps, the totals and the request to quit; each part is
 * handed what comes next as a callback, so none blocks. Meanwhile each frame of the clock enters
 * tick, which feeds the tally and then moves the current scroll pass.
 */
#include "app/Drive/PerfDriver.hpp"

#include <algorithm>
#include <cmath>

#include <QColorSpace>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSurfaceFormat>

#include "app/Drive/FrameClock.hpp"
#include "app/Drive/PerfMemory.hpp"
#include "app/Hosts/AgentIO.hpp"
#include "app/Project/ProjectModel.hpp"

namespace korvanta::app {

namespace {

std::string yesNo(bool value) { return value ? "yes" : "no"; }

std::string number(double value, int decimals) { return PerfLine::fixed(value, decimals); }

} // namespace

PerfDriver::PerfDriver(std::string scenario, Hooks hooks, const Environment& environment, QObject* parent)
    : QObject(parent),
      scenario_(std::move(scenario)),
      hooks_(std::move(hooks)),
      line_(nonEmptyValue(environment, "KORVANTA_PERF_LOG").value_or(std::string())),
      hovering_([&] {
          // Only the exact value 1 turns the resting pointer on; unset or anything else leaves it
          // off.
          auto found = environment.find("KORVANTA_PERF_HOVER");
          return found != environment.end() && found->second == "1";
      }()),
      inhibitor_(environment) {
    passGuard_.setSingleShot(true);
    connect(&passGuard_, &QTimer::timeout, this, [this] {
        // A pass moves only when frames arrive, so a window that stops drawing would leave it open
        // for good. The timeout marks the run as failed but still ends the pass, so the remaining
        // steps run and the log gets its "done" line.
        if (pass_) {
            fail("scroll pass did not finish");
            passOver();
        }
    });
}

// The clock is a child of the window and may outlive the driver; without this release it would
// keep asking for frames.
PerfDriver::~PerfDriver() { stopCounting(); }

// Flow -----------------------------------------------------------------------------------------

void PerfDriver::after(int milliseconds, Next next) { QTimer::singleShot(milliseconds, this, std::move(next)); }

// Runs the steps strictly one after another. Each step is handed a continuation that owns the
// remaining steps and calls chain again, so {a, b} runs a, then chain({b}), then b, then
// chain({}), which calls done. A step that never calls its Next stops the run there.
void PerfDriver::chain(std::vector<Step> steps, Next done) {
    if (steps.empty()) {
        done();
        return;
    }
    Step first = std::move(steps.front());
    steps.erase(steps.begin());
    first([this, rest = std::move(steps), done = std::move(done)]() mutable { chain(std::move(rest), std::move(done)); });
}

double PerfDriver::now() const { return FrameClock::now(); }

void PerfDriver::say(const std::string& text) { line_.say(text); }

void PerfDriver::fail(const std::string& text) {
    failed_ = true;
    say("error " + text);
}

void PerfDriver::stage(const std::string& label) {
    // Kept as well as written, because tick names the current stage in the line of each long
    // frame.
    stageName_ = label;
    say("stage " + label + " t=" + number(now() - began_, 2));
}

// The run ----------------------------------------------------------------------------------------

void PerfDriver::run() {
    say("start " + scenario_);
    // The computer stays awake while the drive runs.
    inhibitor_.take(QStringLiteral("Korvanta perf drive"), [this](std::optional<std::string> failure) {
        // A refusal is a note and not an error: the drive goes on and can still succeed.
        if (failure) {
            say("note logind gave no sleep inhibitor (" + *failure + "): the computer may sleep during the drive");
        }
        searchGrid();
    });
}

void PerfDriver::searchGrid() {
    findGrid([this](bool found) {
        if (!found) {
            fail("the grid's scroll view was not found");
            finish();
            return;
        }
        after(2000, [this] {
            // Must be set before startCounting, which hands it to the tally as the zero of its
            // times.
            began_ = now();
            const bool counting = startCounting();
            static const std::vector<std::string> known{"scroll", "scroll-wheel", "open", "memory"};
            // Both failures below still go through closing, so the log gets its totals and its
            // "done" line and the application quits, while failed_ keeps succeeded false.
            if (std::find(known.begin(), known.end(), scenario_) == known.end()) {
                fail("unknown scenario " + scenario_);
                closing();
            } else if (!counting) {
                fail("no frame clock");
                closing();
            } else {
                runScenario([this] { closing(); });
            }
        });
    });
}

void PerfDriver::runScenario(Next done) {
    // These helpers turn a stage into a Step: the name is bound now, the continuation is supplied
    // when chain reaches the step.
    auto scroll = [this](std::string name) { return [this, name](Next next) { scrollStage(name, std::move(next)); }; };
    auto open = [this](std::string name) { return [this, name](Next next) { openStage(name, std::move(next)); }; };
    auto measure = [this](std::string label) {
        return [this, label](Next next) {
            footprint(label);
            breakdown(label, std::move(next));
        };
    };
    if (scenario_ == "scroll") {
        chain({scroll("scroll")}, std::move(done));
    } else if (scenario_ == "scroll-wheel") {
        wheelMode_ = true;
        chain({scroll("scroll")}, std::move(done));
    } else if (scenario_ == "open") {
        chain({open("open")}, std::move(done));
    } else {
        // Only "memory" gets here, as searchGrid turns unknown names away. Memory is read before
        // the first stage and after each one, so two neighbouring readings enclose a single stage.
        chain({measure("start"), scroll("scroll"), measure("scroll"), open("open"), measure("open"),
               scroll("scroll-again"), measure("scroll-again")},
              std::move(done));
    }
}

void PerfDriver::closing() {
    // When counting never started there is no tally: the totals are written as zeros and the
    // drive-frames line is left out.
    const std::int64_t frames = tally_ ? tally_->frames() : 0;
    const std::size_t longFrames = tally_ ? tally_->longFrames().size() : 0;
    const double worst = tally_ ? tally_->worst() : 0;
    stopCounting();
    say("frames total=" + std::to_string(frames) + " long=" + std::to_string(longFrames) +
        " worst=" + number(worst * 1000, 1) + " nominal=" + number(nominal_ * 1000, 1));
    if (tally_) {
        // The totals above cover the whole counted time, waits between stages included; these
        // figures cover only the gaps that ended while a drive was on.
        const auto& gaps = tally_->stretchGaps();
        const double driveWorst = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
        say("drive-frames total=" + std::to_string(gaps.size()) + " long=" + std::to_string(tally_->stretchLong()) +
            " p95=" + number(tally_->stretchPercentile(0.95) * 1000, 1) +
            " p50=" + number(tally_->stretchPercentile(0.5) * 1000, 1) + " worst=" + number(driveWorst * 1000, 1));
    }
    footprint("end");
    finish();
}

void PerfDriver::finish() {
    // The computer may sleep again before anyone reads "done": whoever waits for that line finds
    // the inhibitor already given back.
    inhibitor_.release();
    say("done");
    finished_ = true;
    // The timer is bound to this driver, so a driver destroyed within the half second asks for no
    // quit.
    after(500, [this] {
        if (hooks_.quit) {
            hooks_.quit();
        } else {
            QCoreApplication::quit();
        }
    });
}

// Finding the grid -------------------------------------------------------------------------------

void PerfDriver::findGrid(std::function<void(bool)> done) { checkWindow(1, std::move(done)); }

// Polls until the window exists and the project is loaded: 600 checks 50 ms apart, about 30
// seconds. A window once given is kept while it lives, but the project is asked for at each check,
// so one that was replaced meanwhile is followed.
void PerfDriver::checkWindow(int check, std::function<void(bool)> done) {
    if (!window_ && hooks_.window) {
        window_ = hooks_.window();
    }
    if (hooks_.project) {
        model_ = hooks_.project();
    }
    const bool ready = window_ && model_ && model_->loaded();
    if (!ready && check < windowChecks) {
        after(windowCheckWait, [this, check, done = std::move(done)]() mutable { checkWindow(check + 1, std::move(done)); });
        return;
    }
    if (!ready) {
        // The last check's wait, then one look more.
        after(windowCheckWait, [this, done = std::move(done)] {
            if (hooks_.project) {
                model_ = hooks_.project();
            }
            if (!window_ || !model_ || !model_->loaded()) {
                done(false);
                return;
            }
            model_->show(Route::library());
            tryGrid(1, done);
        });
        return;
    }
    model_->show(Route::library());
    tryGrid(1, std::move(done));
}

void PerfDriver::tryGrid(int attempt, std::function<void(bool)> done) {
    // The wait comes before the look, so the library page that was just asked for has time to
    // build its items. 100 tries make about 10 seconds.
    after(gridTryWait, [this, attempt, done = std::move(done)]() mutable {
        if (window_) {
            QQuickItem* found = tallestFlickable(window_->contentItem());
            // Content no taller than the view leaves nothing to scroll, so such a view is not
            // accepted yet and is looked at again on the next try.
            if (found != nullptr && found->property("contentHeight").toDouble() > found->height()) {
                flick_ = found;
            }
        }
        if (!flick_ && attempt < gridTries) {
            tryGrid(attempt + 1, std::move(done));
            return;
        }
        if (!flick_ || !model_ || !window_) {
            done(false);
            return;
        }
        describeWindow();
        done(true);
    });
}

QQuickItem* PerfDriver::tallestFlickable(QQuickItem* root) {
    if (root == nullptr) {
        return nullptr;
    }
    QQuickItem* best = nullptr;
    double bestHeight = 0;
    std::vector<QQuickItem*> stack{root};
    while (!stack.empty()) {
        QQuickItem* item = stack.back();
        stack.pop_back();
        // The children are not pushed either, so a hidden item takes its whole subtree out of the
        // search.
        if (!item->isVisible()) {
            continue;
        }
        // Matched by class name and read through properties, since Qt keeps the QQuickFlickable
        // class in its private headers.
        if (item->inherits("QQuickFlickable") && item->width() > 300) {
            const double height = item->property("contentHeight").toDouble();
            // The first candidate needs content above zero, later ones must be strictly taller.
            // The stack pops the last child first, so of two equally tall siblings the later one
            // in childItems wins.
            if ((best == nullptr && height > 0) || (best != nullptr && height > bestHeight)) {
                best = item;
                bestHeight = height;
            }
        }
        for (QQuickItem* child : item->childItems()) {
            stack.push_back(child);
        }
    }
    return best;
}

void PerfDriver::describeWindow() {
    QScreen* screen = window_->screen();
    const QRect screenFrame = screen != nullptr ? screen->geometry() : QRect();
    const QColorSpace colour = window_->format().colorSpace();
    const QString colourName = colour.isValid() ? colour.description() : QString();
    say("window " + number(window_->width(), 0) + "x" + number(window_->height(), 0) +
        " visible=" + yesNo(window_->isExposed()) + " screen=" + number(screenFrame.width(), 0) + "x" +
        number(screenFrame.height(), 0) + " colour=" + (colourName.isEmpty() ? std::string("none") : colourName.toStdString()));
    const QPoint pointer = QCursor::pos();
    say("pointer in-window=" + yesNo(window_->frameGeometry().contains(pointer)) +
        " topmost-there=" + yesNo(QGuiApplication::topLevelAt(pointer) == window_.data()));
    const long icons = static_cast<long>(model_->shownIcons().size());
    // At least 1, because the row figures below divide by it. Rows round up: 10 icons in 4 columns
    // make (10 + 3) / 4 = 3. visibleRows takes cells as square: a view 800 wide and 600 high with
    // 4 columns shows 600 / 200 = 3 rows.
    const long columns = std::max(model_->gridColumns(), 1L);
    const double width = flick_->width();
    const double height = flick_->height();
    say("grid icons=" + std::to_string(icons) + " columns=" + std::to_string(columns) +
        " rows=" + std::to_string((icons + columns - 1) / columns) +
        " content=" + number(flickNumber("contentHeight"), 0) + " visible=" + number(height, 0) +
        " visibleRows=" + number(height / std::max(1.0, width / static_cast<double>(columns)), 1) +
        " width=" + number(width, 0) + " thumbPixels=" + std::to_string(model_->thumbPixels()));
}

// The frame clock --------------------------------------------------------------------------------

bool PerfDriver::startCounting() {
    if (!window_ || window_->screen() == nullptr) {
        return false;
    }
    clock_ = FrameClock::of(window_);
    if (!clock_) {
        return false;
    }
    nominal_ = clock_->nominal();
    tally_.emplace(began_, nominal_);
    longSeen_ = 0;
    // The tally and the connection are in place before hold asks for the first frame, so that
    // frame is counted.
    frames_ = connect(clock_, &FrameClock::frame, this, &PerfDriver::tick);
    clock_->hold();
    return true;
}

void PerfDriver::stopCounting() {
    if (clock_) {
        disconnect(frames_);
        clock_->release();
    }
    // Makes a second call do nothing. The destructor runs this again after closing, and a second
    // release could take away the hold of another user of the shared clock.
    clock_ = nullptr;
}

void PerfDriver::tick(double seconds) {
    if (tally_) {
        tally_->tick(seconds);
        const auto& longFrames = tally_->longFrames();
        // longSeen_ is the number of long frames already written, so each gets one line. The time
        // is shifted from the tally's start to the drive's: a gap beginning 12.5 s after began_,
        // in a drive begun 10 s after it, is written as 2.5. A gap that began before its drive
        // comes out negative.
        for (; longSeen_ < longFrames.size(); ++longSeen_) {
            const auto& frame = longFrames[longSeen_];
            say("frame t=" + number(frame.at + began_ - driveStart_, 4) + " ms=" + number(frame.length * 1000, 1) +
                " stage=" + stageName_ + " drive=" + std::to_string(driveIndex_));
        }
    }
    // Moves the pass to where it belongs one interval after this frame's time: at 60 Hz a frame
    // stamped 2.000 s uses the position for about 2.017 s.
    step(seconds + nominal_);
}

void PerfDriver::driving(bool on) {
    if (tally_) {
        tally_->setStretch(on);
    }
}

int PerfDriver::passLimitFor(double distance) {
    // 30,000 points give 60,000 + 60,000 ms, two minutes. The distance's share is capped at an
    // hour before the cast, so a huge distance cannot overflow the int.
    return passLimit + static_cast<int>(std::min(std::max(distance, 0.0) * 2.0, 3'600'000.0));
}

// Memory -----------------------------------------------------------------------------------------

void PerfDriver::footprint(const std::string& label) {
    // A reading that cannot be had is written as unknown and does not fail the run.
    if (const auto bytes = PerfMemory::footprint()) {
        say("footprint " + number(static_cast<double>(*bytes) / 1048576.0, 1) + " " + label);
    } else {
        say("footprint " + label + " unknown");
    }
}

void PerfDriver::breakdown(const std::string& label, Next done) {
    const auto log = nonEmptyValue(currentEnvironment(), "KORVANTA_PERF_LOG");
    // The breakdown's file name is derived from the log's path, so without a log the step is
    // skipped; done must still be called or the chain would stop here.
    if (!log) {
        done();
        return;
    }
    const std::filesystem::path file = PerfMemory::breakdownFile(*log, label);
    // The chain goes on from the completion callback, which ignores the result: a breakdown that
    // could not be written does not fail the run.
    AgentIO::run(
        this, [file] { return PerfMemory::writeBreakdown(file); }, [done = std::move(done)](bool) { done(); });
}

} // namespace korvanta::app
