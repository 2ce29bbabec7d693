#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QThreadPool>
#include <QVariantMap>

#include "app/Tools/InstalledTools.hpp"
#include "core/Base/Environment.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Generator/RenderLimit.hpp"
#include "core/Skill/SkillState.hpp"

class QFileSystemWatcher;
class QTimer;

namespace korvanta {
class FolderWatcher;
}

namespace korvanta::app {

class KorvantaTools;

// The application's state of the korvanta command-line tool: finds the user's copy in the login
// environment, installs it from the application's own copy when there is none, updates an older
// standalone copy once per run, carries out the banner's install, update and remove actions with
// a running state and a confirmation, installs the design skill on request, and keeps the
// provider's render limit in step with limit.json. GUI thread only; blocking work runs on the
// model's own pool and its results come back to the GUI thread.
class ToolsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap banner READ bannerValue NOTIFY bannerChanged)
    Q_PROPERTY(bool dismissed READ dismissed WRITE setDismissed NOTIFY dismissedChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool skillInstalling READ skillInstalling NOTIFY skillInstallingChanged)

public:
    struct Status {
        enum class Kind { locating, working, ready, missing };
        Kind kind = Kind::locating;
        std::string text;                    // working, missing
        std::optional<InstalledTools> tools; // ready

        static Status locating() { return {}; }
        static Status working(std::string text) { return {Kind::working, std::move(text), std::nullopt}; }
        static Status ready(InstalledTools tools) { return {Kind::ready, {}, std::move(tools)}; }
        static Status missing(std::string text) { return {Kind::missing, std::move(text), std::nullopt}; }
        friend bool operator==(const Status&, const Status&) = default;
    };

    struct Action {
        enum class Kind { install, update, removeStandalone };
        Kind kind = Kind::install;
        std::filesystem::path prefix; // removeStandalone: the install prefix to remove

        static Action install() { return {}; }
        static Action update() { return {Kind::update, {}}; }
        static Action removeStandalone(std::filesystem::path prefix) { return {Kind::removeStandalone, std::move(prefix)}; }
        friend bool operator==(const Action&, const Action&) = default;
    };

    struct Prompt {
        std::string text;
        std::optional<std::string> button;
        std::optional<Action> action;
        friend bool operator==(const Prompt&, const Prompt&) = default;
    };

    struct Pressed {
        Prompt prompt;
        Action action;
        friend bool operator==(const Pressed&, const Pressed&) = default;
    };

    struct Confirmation {
        std::string text;
        std::string label;
        friend bool operator==(const Confirmation&, const Confirmation&) = default;
    };

    struct Banner {
        enum class Kind { prompt, running, done, working };
        Kind kind = Kind::prompt;
        Prompt prompt;     // prompt, running
        std::string label; // running ("Installing…"), done ("Installed")
        std::string text;  // done, working
        friend bool operator==(const Banner&, const Banner&) = default;
    };

    // Timings; tests shorten them. `second` is the unit of the limit's expiry wait.
    struct Timing {
        std::chrono::milliseconds minimumRunning{700};
        std::chrono::milliseconds confirmation{2200};
        std::chrono::milliseconds second{1000};
    };

    // What the model leans on; members left empty mean the application's own.
    struct Options {
        // The user's login environment (blocking; called off the GUI thread). Default: the
        // agent-tool locator's.
        std::function<Environment()> loginEnvironment;
        // The application's own copy of the tool. Default: KorvantaTools::payloadURL().
        std::optional<std::filesystem::path> payload;
        // The runner whose current tool this model sets. Default: KorvantaTools::shared().
        KorvantaTools* tools = nullptr;
        // The wall clock the render limit is judged by. Default: the system clock.
        std::function<Date()> now;
        Timing timing;
    };

    static constexpr std::chrono::milliseconds confirmationTime{2200};

    explicit ToolsModel(QObject* parent = nullptr);
    ToolsModel(Options options, QObject* parent = nullptr);
    ~ToolsModel() override;

    const Status& status() const { return status_; }
    const std::optional<Pressed>& pressed() const { return pressed_; }
    const std::optional<Confirmation>& confirmation() const { return confirmation_; }
    const std::optional<RenderLimit>& limit() const { return limit_; }
    bool dismissed() const { return dismissed_; }
    void setDismissed(bool dismissed);
    const Environment& environment() const { return environment_; }
    // The tools of a ready status.
    std::optional<InstalledTools> readyTools() const;

    // Where failures of the user's actions are shown.
    std::function<void(const std::string&)> report;

    // Looks for the tool (installing it when missing) and starts following the application's
    // activation. Once per model.
    void start();
    // Looks for the tool again without installing, unless an action runs or a step is working.
    void lookAgain();
    // Carries out a banner action; one at a time.
    void perform(const Action& action);
    // Installs the design skill; `done` gets a finished sentence on the GUI thread. One install
    // runs at a time: asked again while one runs, `done` gets that install's sentence.
    void installSkill(std::function<void(const std::string&)> done);
    // A skill install is running.
    bool skillInstalling() const { return skillInstalling_; }
    // Installs the design skill when an agent that takes it lacks it (Codex once its folder is
    // there); nothing while no tool is ready or an install runs.
    void ensureSkill();
    // A chat is about to start an agent ("claude", "codex"): its skill is seen to.
    void agentStarting(const std::string& harness);
    // Some agent that takes the design skill lacks it. Blocks on the file system.
    static bool skillMissing(const Environment& environment);
    // The folder of an agent that has none yet is watched for; the copy's folder is watched. Each
    // answers once a watch just asked for is in place (the watcher sets it up on its own thread),
    // so what changes afterwards is seen.
    bool watchingAgentHomes() const;
    bool watchingCopy() const;
    // The skill's install state for the ready tool (nothing otherwise), on the GUI thread.
    void skillState(std::function<void(std::optional<SkillState>)> done);
    // The application came to the front: looks for a ready tool again and re-checks the limit.
    void activated();

    // The banner's prompt for the tool's state or the render limit in force.
    std::optional<Prompt> prompt() const;
    std::optional<Banner> banner() const;
    // The same worked out from the fields they read.
    static std::optional<Prompt> promptFor(const Status& status, const std::optional<RenderLimit>& limit, Date now);
    static std::optional<Banner> bannerFor(const std::optional<Confirmation>& confirmation,
                                           const std::optional<Pressed>& pressed, const std::optional<Prompt>& prompt,
                                           bool dismissed, const Status& status);
    // Reads the limit in force into `limit` and schedules the check at its reset time.
    void checkLimit();

    // "~/rest" for a path inside the home folder, the path itself otherwise.
    static std::string homeAbbreviated(const std::string& path);
    // An older standalone copy alone on PATH and installed under ~/.local updates itself.
    static bool updatesItself(const InstalledTools& tools);
    // The install prefix of a standalone copy: its resolved path less four components.
    static std::filesystem::path prefix(const ToolCopy& copy);

    // For views.
    QVariantMap bannerValue() const;
    QString statusText() const;

    // How long the pending expiry check waits (for tests).
    std::optional<std::chrono::milliseconds> pendingExpiry() const;

signals:
    void statusChanged();
    void pressedChanged();
    void confirmationChanged();
    void limitChanged();
    void dismissedChanged();
    // Any of the above: the prompt and the banner may read differently.
    void bannerChanged();
    void skillInstallingChanged();
    // A look for the tool ended, with the skill installation that may follow it.
    void lookupFinished();
    // A skill install ended with this sentence (after every waiting `done` has it).
    void skillInstallFinished(const QString& message);

private:
    void setStatus(const Status& status);
    void setPressed(const std::optional<Pressed>& pressed);
    void setConfirmation(const std::optional<Confirmation>& confirmation);
    void setLimit(const std::optional<RenderLimit>& limit);

    void refresh();
    void locate(bool installIfMissing, std::function<void()> done);
    void located(int generation, bool installIfMissing, std::optional<InstalledTools> found,
                 std::function<void()> done);
    void finish(int generation, const InstalledTools& tools, std::function<void()> done);
    void run(const Action& action, std::function<void()> done);
    void confirm(const Action& action, std::chrono::steady_clock::time_point start);
    static std::optional<Prompt> duplicatePrompt(const InstalledTools& tools);
    void watchLimit();
    void watchAgentHomes();
    void agentHomeChanged();
    // Follows the folder of the copy in use, so a copy deleted or replaced outside the
    // application is looked for again at once, not at the next activation.
    void watchCopy(const InstalledTools& tools);
    void copyFolderChanged();
    void armExpiry(Date resetsAt);
    Date now() const;
    KorvantaTools& tools() const;
    std::filesystem::path payload() const;

    // Runs `work` on the model's pool and `done` with its result on the GUI thread.
    template <typename Work, typename Done>
    void background(Work work, Done done);

    Options options_;
    Status status_;
    std::optional<Pressed> pressed_;
    std::optional<Confirmation> confirmation_;
    std::optional<RenderLimit> limit_;
    bool dismissed_ = false;
    bool skillInstalling_ = false;
    std::vector<std::function<void(const std::string&)>> skillWaiting_;
    QFileSystemWatcher* limitWatcher_ = nullptr;
    // Waits for Codex's folder while there is none.
    std::unique_ptr<FolderWatcher> codexHomeWatcher_;
    std::unique_ptr<FolderWatcher> copyWatcher_;
    QTimer* limitExpiry_ = nullptr;
    Environment environment_;
    bool started_ = false;
    bool updateTried_ = false;
    int generation_ = 0;
    std::unique_ptr<QThreadPool> pool_;
};

} // namespace korvanta::app
