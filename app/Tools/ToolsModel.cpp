/*
 * Keeps the application's view of the command-line tool, running slow steps on a thread pool and
 * applying their results on the GUI thread. A look goes through locate (login environment, then
 * the copies on it), located (install, self-update or accept) and finish (adopt the copy, set the
 * status, watch its folder, see to the skill). Each look takes a new generation number, and a look
 * that finds itself outdated drops its results but still runs its callback. Banner actions go from
 * perform through run to confirm; pressed_ marks the one in progress, and a failed action clears
 * it early so that no confirmation follows.
 */
#include "app/Tools/ToolsModel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <unistd.h>

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include "app/Hosts/AgentIO.hpp"
#include "app/Hosts/CLILocator.hpp"
#include "app/Tools/KorvantaTools.hpp"
#include "core/Base/CurrentProcess.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Base/FolderWatcher.hpp"
#include "core/Skill/SkillHarness.hpp"
#include "core/Skill/SkillText.hpp"
#include "core/Skill/StandaloneInstall.hpp"

namespace korvanta::app {

namespace fs = std::filesystem;

namespace {

const std::string notInstalled = "korvanta is not installed.";
const std::string installing = "Installing korvanta\u2026";
const std::string updating = "Updating korvanta\u2026";

// A blocking step's result: its value, or the message of its failure.
template <typename T>
struct Outcome {
    // Empty means the step threw. When T is itself optional there are two levels: an empty outer
    // value is a failure, while an empty inner one is a step that succeeded and found nothing.
    std::optional<T> value;
    std::string error;
};

struct Nothing {};

// Runs on a pool thread and turns a std::exception into an Outcome, so the failure reaches the GUI
// thread as data. Work that returns void gives Outcome<Nothing>, which lets callers test `value`
// the same way for both forms.
template <typename Work>
auto attempt(Work& work) {
    using T = decltype(work());
    if constexpr (std::is_void_v<T>) {
        Outcome<Nothing> outcome;
        try {
            work();
            outcome.value = Nothing{};
        } catch (const std::exception& failure) {
            outcome.error = failure.what();
        }
        return outcome;
    } else {
        Outcome<T> outcome;
        try {
            outcome.value = work();
        } catch (const std::exception& failure) {
            outcome.error = failure.what();
        }
        return outcome;
    }
}

} // namespace

template <typename Work, typename Done>
void ToolsModel::background(Work work, Done done) {
    AgentIO::runIn(*pool_, this, std::move(work), std::move(done));
}

ToolsModel::ToolsModel(QObject* parent) : ToolsModel(Options{}, parent) {}

ToolsModel::ToolsModel(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), pool_(std::make_unique<QThreadPool>()) {
    // Several steps can run side by side, so a long one such as a brew upgrade (time-out 900 s)
    // does not hold up a skill check.
    pool_->setMaxThreadCount(4);
    for (auto signal : {&ToolsModel::statusChanged, &ToolsModel::pressedChanged, &ToolsModel::confirmationChanged,
                        &ToolsModel::limitChanged, &ToolsModel::dismissedChanged}) {
        connect(this, signal, this, &ToolsModel::bannerChanged);
    }
}

ToolsModel::~ToolsModel() {
    // The watcher's thread posts to this model: it ends first.
    codexHomeWatcher_.reset();
    if (limitExpiry_ != nullptr) {
        limitExpiry_->stop();
    }
    // Queued work that has not begun is dropped, but a running step is waited for, so destruction
    // can block until its child process ends or times out.
    pool_->clear();
    pool_->waitForDone();
}

KorvantaTools& ToolsModel::tools() const {
    return options_.tools != nullptr ? *options_.tools : KorvantaTools::shared();
}

fs::path ToolsModel::payload() const { return options_.payload ? *options_.payload : KorvantaTools::payloadURL(); }

Date ToolsModel::now() const { return options_.now ? options_.now() : std::chrono::system_clock::now(); }

// MARK: Observed fields

void ToolsModel::setStatus(const Status& status) {
    if (status_ == status) {
        return;
    }
    status_ = status;
    emit statusChanged();
}

void ToolsModel::setPressed(const std::optional<Pressed>& pressed) {
    pressed_ = pressed;
    emit pressedChanged();
}

void ToolsModel::setConfirmation(const std::optional<Confirmation>& confirmation) {
    confirmation_ = confirmation;
    emit confirmationChanged();
}

void ToolsModel::setLimit(const std::optional<RenderLimit>& limit) {
    if (limit_ == limit) {
        return;
    }
    limit_ = limit;
    emit limitChanged();
}

void ToolsModel::setDismissed(bool dismissed) {
    if (dismissed_ == dismissed) {
        return;
    }
    dismissed_ = dismissed;
    emit dismissedChanged();
}

// Ready does not mean recent enough: finish also sets it for a copy below the minimum version,
// which is why ensureSkill compares the version itself.
std::optional<InstalledTools> ToolsModel::readyTools() const {
    return status_.kind == Status::Kind::ready ? status_.tools : std::nullopt;
}

// MARK: Locating

void ToolsModel::start() {
    if (started_) {
        return;
    }
    started_ = true;
    // The cast gives null under a plain QCoreApplication, which has no activation state to follow;
    // the look below still happens.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                activated();
            }
        });
    }
    locate(true, [] {});
}

void ToolsModel::activated() {
    refresh();
    checkLimit();
}

// Does nothing unless a tool is ready. In particular, coming to the front during an install or
// update does not start a new look that would outdate the running one.
void ToolsModel::refresh() {
    if (status_.kind == Status::Kind::ready) {
        locate(false, [] {});
    }
}

void ToolsModel::lookAgain() {
    // A new look raises generation_, which would make the running step's result be discarded when
    // it arrives.
    if (pressed_ || status_.kind == Status::Kind::working) {
        return;
    }
    locate(false, [] {});
}

void ToolsModel::locate(bool installIfMissing, std::function<void()> then) {
    // A later locate supersedes this one: its results are then dropped, and `done` still runs.
    const int generation = ++generation_;
    // Each path through the look ends by calling this wrapper, so lookupFinished follows the
    // caller's own callback even when the look was superseded.
    std::function<void()> done = [this, then = std::move(then)] {
        then();
        emit lookupFinished();
    };
    auto login = options_.loginEnvironment;
    background(
        [login] { return login ? login() : CLILocator::shared().environment(); },
        [this, generation, installIfMissing, done](Environment environment) {
            // With look 1 still waiting for the environment when look 2 starts, generation_ is 2;
            // look 1 compares 1 with 2, leaves environment_ alone and only reports that it ended.
            if (generation != generation_) {
                done();
                return;
            }
            environment_ = std::move(environment);
            watchLimit();
            checkLimit();
            // The worker gets its own copy of the environment, so a later look may replace
            // environment_ on the GUI thread meanwhile. The generation is compared again in
            // located, since this search takes time too.
            background([environment = environment_] { return KorvantaTools::locate(environment); },
                       [this, generation, installIfMissing, done](std::optional<InstalledTools> found) {
                           located(generation, installIfMissing, std::move(found), done);
                       });
        });
}

// Chooses one of four ways on: no copy and no leave to install gives missing; no copy otherwise
// runs self-install; an old standalone copy is updated first; any other copy goes straight to
// finish.
void ToolsModel::located(int generation, bool installIfMissing, std::optional<InstalledTools> found,
                         std::function<void()> done) {
    if (generation != generation_) {
        done();
        return;
    }
    const Environment environment = environment_;
    const fs::path payload = this->payload();
    // Runs on a pool thread, so it captures copies and does not touch the model. It searches again
    // after the install because self-install's output is not used to learn which copy is now
    // first.
    auto selfInstall = [payload, environment] {
        KorvantaTools::run(payload, {"self-install"}, environment, KorvantaTools::selfInstallTimeout);
        return KorvantaTools::locate(environment);
    };
    auto afterInstall = [this, generation, done](const Outcome<std::optional<InstalledTools>>& outcome,
                                                 std::optional<InstalledTools> older) {
        if (generation != generation_) {
            done();
            return;
        }
        if (!outcome.value) {
            // A failed update is not shown as an error here: the older copy still exists and is
            // accepted as it was. Only a failed first install leaves the status missing with the
            // reason.
            if (older) {
                finish(generation, *older, done);
            } else {
                setStatus(Status::missing("Could not install korvanta: " + outcome.error));
                done();
            }
            return;
        }
        if (*outcome.value) {
            finish(generation, **outcome.value, done);
            return;
        }
        // self-install succeeded, yet the search found no copy that reports a version. The runner
        // is cleared before the status changes, so a slot directly connected to statusChanged sees
        // both in agreement.
        tools().adopt(std::nullopt, environment_);
        setStatus(Status::missing(notInstalled));
        done();
    };

    if (!found && !installIfMissing) {
        tools().adopt(std::nullopt, environment_);
        setStatus(Status::missing(notInstalled));
        done();
        return;
    }
    if (!found) {
        setStatus(Status::working(installing));
        background([selfInstall]() mutable { return attempt(selfInstall); },
                   [afterInstall](Outcome<std::optional<InstalledTools>> outcome) { afterInstall(outcome, std::nullopt); });
        return;
    }
    if (!updateTried_ && updatesItself(*found)) {
        // Set before the attempt, not after a success: otherwise a failing update would be started
        // again at each activation of the application.
        updateTried_ = true;
        setStatus(Status::working(updating));
        background([selfInstall]() mutable { return attempt(selfInstall); },
                   [afterInstall, older = *found](Outcome<std::optional<InstalledTools>> outcome) {
                       afterInstall(outcome, older);
                   });
        return;
    }
    finish(generation, *found, done);
}

void ToolsModel::finish(int generation, const InstalledTools& found, std::function<void()> done) {
    // Must be compared before setStatus overwrites the old status. A different copy or version
    // brings a dismissed banner back; so does the first ready status after working or missing,
    // when there are no ready tools to equal.
    if (readyTools() != found) {
        setDismissed(false);
    }
    tools().adopt(found, environment_);
    setStatus(Status::ready(found));
    watchCopy(found);
    // Such a copy stays ready so that its version can be shown and updated, but it is not asked to
    // install the skill. With a minimum of 0.8.6, version 0.8.5 stops here.
    if (found.version < KorvantaTools::minimum) {
        done();
        return;
    }
    // Skill texts are not rendered here: a chat asks for its own when it needs it. The skill goes
    // to every agent that lacks it, Codex included once its folder is there.
    background(
        [found, environment = environment_] {
            if (skillMissing(environment)) {
                try {
                    KorvantaTools::installSkill(found, environment);
                } catch (const std::exception&) {
                    // The settings window offers the installation again.
                }
            }
            // A failed skill installation does not fail the look: the same empty result is
            // returned, and `done` runs either way.
            return Nothing{};
        },
        [this, done, generation](Nothing) {
            (void)generation;
            watchAgentHomes();
            done();
        });
}

bool ToolsModel::skillMissing(const Environment& environment) {
    // An agent whose skills folder has no one place is not asked again and again: the settings
    // window says why.
    for (const SkillHarness& harness : SkillHarness::defaults(environment)) {
        const auto skillsDir = harness.defaultSkillsDir(environment);
        std::error_code error;
        // The error_code form answers false instead of throwing, so a path that cannot be examined
        // counts as a missing skill.
        if (skillsDir && !fs::exists(SkillText::installedURL(*skillsDir), error)) {
            return true;
        }
    }
    return false;
}

void ToolsModel::ensureSkill() {
    auto ready = readyTools();
    if (!ready || ready->version < KorvantaTools::minimum || skillInstalling_) {
        return;
    }
    background([environment = environment_] { return skillMissing(environment); },
               [this](bool missing) {
                   // The file check took place off the GUI thread, and meanwhile the tool may have
                   // gone or another install may have begun, so both conditions are tested again.
                   if (missing && readyTools() && !skillInstalling_) {
                       installSkill([](const std::string&) {});
                   }
               });
}

void ToolsModel::watchAgentHomes() {
    // Codex makes its folder when it first runs, maybe moments after the skill was installed
    // for Claude Code alone: the folder is waited for, and the skill follows it there.
    // A relative home lies in each folder Codex starts in: there is no one folder to wait for.
    const fs::path codexHome = SkillHarness::codexHome(environment_);
    std::error_code error;
    // There is nothing to wait for, so a watcher left from an earlier environment is dropped too.
    if (codexHome.is_relative() || fs::is_directory(codexHome, error)) {
        codexHomeWatcher_.reset();
        return;
    }
    if (codexHomeWatcher_ && codexHomeWatcher_->folder() == codexHome) {
        return;
    }
    // The callback comes on the watcher's own thread, so it only passes the event on to the GUI
    // thread. The QPointer turns null once the model is gone, and the cast then yields nothing to
    // call.
    QPointer<QObject> self(this);
    codexHomeWatcher_ = std::make_unique<FolderWatcher>(
        codexHome, 0, std::chrono::milliseconds(100), [self](FolderWatcher::Batch) {
            AgentIO::deliver(self, [self] {
                if (auto* model = qobject_cast<ToolsModel*>(self.data())) {
                    model->agentHomeChanged();
                }
            });
        });
    codexHomeWatcher_->start();
    // The watch is in place once sync returns (one folder: a moment's work). A folder made before
    // that is not reported as new: it is looked for once more.
    codexHomeWatcher_->sync();
    if (fs::is_directory(codexHome, error)) {
        codexHomeWatcher_.reset();
        // Called directly because agentHomeChanged returns early once the watcher is reset; an
        // event already on its way would do nothing.
        ensureSkill();
    }
}

bool ToolsModel::watchingAgentHomes() const {
    if (codexHomeWatcher_) {
        codexHomeWatcher_->sync();
    }
    return codexHomeWatcher_ != nullptr;
}

bool ToolsModel::watchingCopy() const {
    if (copyWatcher_) {
        copyWatcher_->sync();
    }
    return copyWatcher_ != nullptr;
}

void ToolsModel::watchCopy(const InstalledTools& found) {
    // Taken from the path the copy was found under, not from its resolved target. A look that
    // finds another copy in the same folder keeps the running watcher.
    const fs::path folder = fs::path(found.copy.path).parent_path();
    if (copyWatcher_ && copyWatcher_->folder() == folder) {
        return;
    }
    QPointer<QObject> self(this);
    copyWatcher_ = std::make_unique<FolderWatcher>(folder, 0, std::chrono::milliseconds(200), [self](FolderWatcher::Batch) {
        AgentIO::deliver(self, [self] {
            if (auto* model = qobject_cast<ToolsModel*>(self.data())) {
                model->copyFolderChanged();
            }
        });
    });
    copyWatcher_->start();
}

void ToolsModel::copyFolderChanged() {
    // While an install or update works, the status is not ready, so the changes it makes in this
    // folder do not start a look of their own.
    auto ready = readyTools();
    if (!ready) {
        return;
    }
    // Only a copy that is gone or no longer runs is looked for again: the folder (~/.local/bin,
    // say) changes for many other reasons.
    if (::access(ready->copy.path.c_str(), X_OK) != 0) {
        // access follows symbolic links, so a link whose target was deleted also leads here.
        refresh();
    }
}

void ToolsModel::agentHomeChanged() {
    // An event posted before the watcher was reset can still be delivered afterwards; it is
    // ignored.
    if (!codexHomeWatcher_) {
        return;
    }
    std::error_code error;
    if (!fs::is_directory(SkillHarness::codexHome(environment_), error)) {
        return;
    }
    // The wait is over once the folder exists, so the watcher goes before the skill is checked.
    codexHomeWatcher_.reset();
    ensureSkill();
}

void ToolsModel::agentStarting(const std::string& harness) {
    (void)harness;
    // The name is not needed: the check covers each agent in SkillHarness::defaults, not just the
    // one starting.
    ensureSkill();
}

// Holds back from copies the user arranged otherwise: a Homebrew copy, one with others behind it
// on PATH, one at the current version or newer, or one under a prefix other than the default.
bool ToolsModel::updatesItself(const InstalledTools& tools) {
    if (tools.copy.kind != ToolCopy::Kind::standalone || !tools.shadowed.empty() ||
        !(tools.version < KorvantaVersion::current())) {
        return false;
    }
    // Both sides are resolved, so a home folder reached through a symbolic link still compares
    // equal. A path that cannot be resolved is compared as written.
    auto real = [](const fs::path& path) {
        auto resolved = CurrentProcess::realPath(path);
        return (resolved ? *resolved : path).string();
    };
    return real(prefix(tools.copy)) == real(StandaloneInstall::defaultPrefix());
}

// Works from the resolved file, since the link on PATH lies elsewhere. For /p/a/b/c/tool the four
// steps give /p/a/b/c, /p/a/b, /p/a and /p.
fs::path ToolsModel::prefix(const ToolCopy& copy) {
    fs::path path(copy.resolved);
    for (int i = 0; i < 4; ++i) {
        path = path.parent_path();
    }
    return path;
}

std::string ToolsModel::homeAbbreviated(const std::string& path) {
    std::string home = UserFolders::home(currentEnvironment()).string();
    // Trailing slashes are cut so that the separator can be tested below: with home /home/u,
    // /home/u/bin/k becomes ~/bin/k, while /home/user2/k and /home/u itself stay as they are. A
    // home of "/" is kept whole.
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    if (path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/') {
        return "~" + path.substr(home.size());
    }
    return path;
}

// MARK: Actions

void ToolsModel::perform(const Action& action) {
    if (pressed_) {
        return;
    }
    // The prompt is stored with the action because the status, from which prompt() works, changes
    // while the action runs.
    if (auto current = prompt()) {
        setPressed(Pressed{*current, action});
    }
    auto start = std::chrono::steady_clock::now();
    run(action, [this, action, start] { confirm(action, start); });
}

void ToolsModel::run(const Action& action, std::function<void()> done) {
    const Environment environment = environment_;
    switch (action.kind) {
    case Action::Kind::install:
        locate(true, [this, done] {
            // Clears the running state as soon as the install is known to have failed, instead of
            // after the minimum running time in confirm.
            if (status_.kind != Status::Kind::ready) {
                setPressed(std::nullopt);
            }
            done();
        });
        return;
    case Action::Kind::update: {
        // Read before the status becomes working, after which readyTools() is empty. It decides
        // how to update and is what a failure restores.
        std::optional<InstalledTools> old = readyTools();
        setStatus(Status::working(updating));
        auto work = [old, environment, payload = payload()] {
            if (old && old->copy.kind == ToolCopy::Kind::homebrew) {
                KorvantaTools::brewUpgrade(environment);
                // finish runs install-skill only when an agent lacks the skill, so after a brew
                // upgrade it is run here regardless.
                if (auto found = KorvantaTools::locate(environment)) {
                    KorvantaTools::installSkill(*found, environment);
                }
            } else {
                KorvantaTools::run(payload, {"self-install"}, environment, KorvantaTools::selfInstallTimeout);
            }
        };
        background([work]() mutable { return attempt(work); },
                   [this, old, done](Outcome<Nothing> outcome) {
                       if (outcome.value) {
                           locate(false, done);
                           return;
                       }
                       // Needed before `done`: the restored status is ready again, and with
                       // pressed_ still set confirm would announce "Updated" for an update that
                       // failed.
                       setPressed(std::nullopt);
                       setStatus(old ? Status::ready(*old) : Status::missing(outcome.error));
                       // `report` may be unset, and calling an empty std::function throws.
                       if (report) {
                           report("Could not update korvanta: " + outcome.error);
                       }
                       done();
                   });
        return;
    }
    case Action::Kind::removeStandalone: {
        auto work = [prefix = action.prefix] { StandaloneInstall::remove(prefix); };
        background([work]() mutable { return attempt(work); },
                   [this, done](Outcome<Nothing> outcome) {
                       if (!outcome.value) {
                           setPressed(std::nullopt);
                           if (report) {
                               report("Could not remove the copy: " + outcome.error);
                           }
                       }
                       // The copies are sought again after a failure as well, so the status
                       // reflects what is on disk now.
                       locate(false, done);
                   });
        return;
    }
    }
}

// Ends the running state, but not before it has been visible for the minimum time, so a quick
// action does not merely flicker.
void ToolsModel::confirm(const Action& action, std::chrono::steady_clock::time_point start) {
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed < options_.timing.minimumRunning) {
        // With a minimum of 700 ms and 200.4 ms elapsed, 499.6 ms remain and are rounded up to
        // 500. Moving `start` back an hour makes the second call pass the test even if the timer
        // fires slightly early.
        auto remaining = std::chrono::ceil<std::chrono::milliseconds>(options_.timing.minimumRunning - elapsed);
        QTimer::singleShot(remaining, this, [this, action, start] { confirm(action, start - std::chrono::hours(1)); });
        return;
    }
    // Remembered before clearing: an empty pressed_ means the action failed, or had no prompt to
    // begin with, and gets no confirmation.
    const bool wasPressed = pressed_.has_value();
    setPressed(std::nullopt);
    auto ready = readyTools();
    if (!wasPressed || !ready) {
        return;
    }
    Confirmation next;
    switch (action.kind) {
    case Action::Kind::install:
        next = {"korvanta " + ready->version.description() + " is ready.", "Installed"};
        break;
    case Action::Kind::update:
        next = {"korvanta " + ready->version.description() + " is ready.", "Updated"};
        break;
    case Action::Kind::removeStandalone:
        next = {"Korvanta and Terminal use " + homeAbbreviated(ready->copy.path) + ".", "Removed"};
        break;
    }
    setConfirmation(next);
    QTimer::singleShot(options_.timing.confirmation, this, [this, next] {
        // A later confirmation with other text is left for its own timer to clear.
        if (confirmation_ == next) {
            setConfirmation(std::nullopt);
        }
    });
}

void ToolsModel::installSkill(std::function<void(const std::string&)> done) {
    if (skillInstalling_) {
        skillWaiting_.push_back(std::move(done));
        return;
    }
    auto ready = readyTools();
    if (!ready) {
        auto current = prompt();
        // Without a ready tool `done` is called at once, before this method returns, with the
        // banner's text as the reason.
        done(current ? current->text : notInstalled);
        return;
    }
    skillInstalling_ = true;
    skillWaiting_.push_back(std::move(done));
    emit skillInstallingChanged();
    auto work = [tools = *ready, environment = environment_] { return KorvantaTools::installSkill(tools, environment); };
    background([work]() mutable { return attempt(work); },
               [this](Outcome<std::string> outcome) {
                   std::string message;
                   if (!outcome.value) {
                       message = "Couldn't install the skill: " + outcome.error;
                   } else {
                       message = outcome.value->empty() ? "Skill installed." : *outcome.value;
                   }
                   // The list is taken and the flag lowered before anyone is told, so a callback
                   // that asks for another install starts a new one and does not alter the list
                   // being walked.
                   auto waiting = std::move(skillWaiting_);
                   skillWaiting_.clear();
                   skillInstalling_ = false;
                   emit skillInstallingChanged();
                   for (auto& done : waiting) {
                       done(message);
                   }
                   emit skillInstallFinished(QString::fromStdString(message));
               });
}

void ToolsModel::skillState(std::function<void(std::optional<SkillState>)> done) {
    auto ready = readyTools();
    if (!ready) {
        // Answers at once when no tool is ready and later otherwise, so callers must cope with
        // both.
        done(std::nullopt);
        return;
    }
    background([version = ready->version, environment = environment_] {
        return std::optional<SkillState>(SkillState::read(version, environment));
    }, std::move(done));
}

} // namespace korvanta::app
