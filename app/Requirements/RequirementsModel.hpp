#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QObject>
#include <QThreadPool>
#include <QVariantList>

#include "agent/Conversation/Harness.hpp"
#include "agent/Requirements/RequirementsReport.hpp"
#include "app/Hosts/CLIInstall.hpp"
#include "core/Base/Environment.hpp"

class QSettings;

namespace korvanta::app {

class ImageModelChoiceModel;
class ToolsModel;

// What the computer still needs before icons can be designed: the image model and the korvanta
// tool (read live from their models), Claude Code, Codex and the appearance renderer (probed as
// child processes off the GUI thread, three at a time). Checks at launch, on request and, while
// something required is missing, when the application comes to the front; decides whether the
// requirements sheet opens at launch. GUI thread only.
class RequirementsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY reportChanged)
    Q_PROPERTY(bool missingRequired READ missingRequired NOTIFY reportChanged)
    // Whether Codex can draw images, for the Image Model page: {"text", "state"} (state
    // "checking", "ready", "notice" or "missing"), from the last Codex probe and the plan of a
    // recorded Codex usage limit.
    Q_PROPERTY(QVariantMap codexImage READ codexImage NOTIFY codexImageChanged)

public:
    // What the model leans on; members left empty mean the application's own.
    struct Options {
        // The located Claude Code (a new lookup when forced). Default: the agent-tool locator.
        std::function<std::optional<CLIInstall>(bool force)> resolveClaude;
        // The located Codex, from the lookup Claude Code's was read from. Default: the agent-tool
        // locator.
        std::function<std::optional<CLIInstall>()> resolveCodex;
        // The login environment of the latest lookup. Default: the agent-tool locator's.
        std::function<Environment()> loginEnvironment;
        // The login shell's and the application's search paths, for where a tool was found.
        // Default: the agent-tool locator's; not told when only `resolveClaude` is given.
        std::function<agent::SearchPaths()> searchPaths;
        // The appearance renderer, looked for beside the located korvanta tool first.
        // Default: ICTool::locate.
        std::function<std::optional<std::filesystem::path>(const Environment&,
                                                           const std::optional<std::filesystem::path>& toolFolder)>
            locateRenderer;
        // The image-model choice; nothing while it loads. Default: read from `images`.
        std::function<std::optional<agent::ImageChoiceProbe>()> image;
        // The probes' time-out in seconds.
        double probeTimeout = 10;
        // A launch with --background; a performance scenario running. Default: from the launch.
        std::optional<bool> background;
        std::optional<bool> scenario;
        // Pretended states. Default: FakeRequirements::flags().
        std::optional<std::set<std::string>> fakeFlags;
        // The home folder paths are shortened against. Default: the user's.
        std::optional<std::string> home;
        // The number of agent-tool lookups started so far (any chat's "Look Again" starts one).
        // Default: the agent-tool locator's.
        std::function<std::uint64_t()> lookups;
    };

    static constexpr const char* seenKey = "requirementsSeen";

    RequirementsModel(ToolsModel& tools, ImageModelChoiceModel* images, QSettings& defaults,
                      QObject* parent = nullptr);
    RequirementsModel(ToolsModel& tools, ImageModelChoiceModel* images, QSettings& defaults, Options options,
                      QObject* parent = nullptr);
    ~RequirementsModel() override;

    // The model made last, while it exists.
    static RequirementsModel* current();

    // The launch check, the launch sheet and the activation re-checks. Once per model; nothing
    // at all during a performance scenario.
    void start();
    // Opens the sheet and checks again.
    Q_INVOKABLE void show();
    void refresh();
    // Checks again, looking for the tools anew.
    Q_INVOKABLE void checkAgain();
    // The application came to the front: checks again while something required is missing.
    void activated();
    // Whether the last check found that agent usable.
    bool found(agent::Harness harness) const;

    // The probes with the live tools and image parts.
    agent::RequirementsReport report() const;
    const agent::RequirementsReport& probes() const { return probes_; }
    // The tools model the report reads (the sheet's install and update go to it).
    ToolsModel& tools() const { return tools_; }
    bool checking() const { return checking_; }
    bool shown() const { return shown_; }
    // Opening the sheet (from any command) checks again when its report is older than the
    // latest agent-tool lookup: the agents' rows say "Checking" until the check ends.
    void setShown(bool shown);
    // The report was made before the latest agent-tool lookup (or never).
    bool stale() const;
    bool missingRequired() const { return report().missingRequired(); }
    // One map per requirement for the sheet: id, title, purpose, state, label, detail, required,
    // fixes [{kind, text, url, action}].
    QVariantList rows() const;
    QVariantMap codexImage() const;

    // Set by the application while onboarding is on screen at launch.
    bool holdsLaunchSheet = false;
    // The walkthrough that held the launch sheet was finished: the sheet stops being held and
    // shows when the launch check has found something required missing (or shows when that check
    // ends and finds it so).
    void releaseLaunchSheet();

    // The tools part of the report.
    static agent::ToolsProbe probe(const ToolsModel& tools);

signals:
    void probesChanged();
    void checkingChanged();
    void shownChanged();
    // The report may read differently (probes, tools or image choice changed).
    void reportChanged();
    // A check finished.
    void checked();
    void codexImageChanged();

private:
    void check(bool force, std::function<void()> done);
    void setChecking(bool checking);
    void setProbes(const agent::RequirementsReport& probes);
    std::optional<agent::ImageChoiceProbe> imageProbe() const;

    ToolsModel& tools_;
    ImageModelChoiceModel* images_;
    QSettings& defaults_;
    Options options_;
    agent::RequirementsReport probes_;
    bool checking_ = false;
    bool shown_ = false;
    bool started_ = false;
    // The launch check of an interactive launch has ended.
    bool launchChecked_ = false;
    // The agent-tool lookup the last check read.
    std::optional<std::uint64_t> checkedLookup_;
    std::unique_ptr<QThreadPool> pool_;
};

} // namespace korvanta::app
