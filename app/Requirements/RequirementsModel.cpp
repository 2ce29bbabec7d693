#include "app/Requirements/RequirementsModel.hpp"

#include <future>
#include <memory>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QSettings>

#include "agent/ImageChoice/CodexImageStatus.hpp"
#include "agent/Requirements/RequirementProbes.hpp"
#include "app/Hosts/AgentIO.hpp"
#include "app/Hosts/CLILocator.hpp"
#include "app/Requirements/FakeRequirements.hpp"
#include "app/Settings/ImageModelChoiceModel.hpp"
#include "app/Tools/KorvantaTools.hpp"
#include "app/Tools/ToolsModel.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Build/ICTool.hpp"
#include "core/Skill/CodexVersion.hpp"

namespace korvanta::app {

namespace fs = std::filesystem;
using agent::RequirementsReport;

namespace {

QPointer<RequirementsModel>& latest() {
    static QPointer<RequirementsModel> model;
    return model;
}

bool launchedInBackground() { return QCoreApplication::arguments().contains(QStringLiteral("--background")); }

struct Measured {
    std::uint64_t lookup = 0;
    agent::ClaudeProbe claude;
    agent::CodexProbe codex;
    agent::IconComposerProbe iconComposer;
};

QString stateName(agent::RequirementCheck::State state) {
    const std::string_view name = agent::rawValue(state);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QString actionName(agent::RequirementAction action) {
    switch (action) {
    case agent::RequirementAction::installTools:
        return "installTools";
    case agent::RequirementAction::updateTools:
        return "updateTools";
    case agent::RequirementAction::openImageSettings:
        return "openImageSettings";
    }
    return {};
}

} // namespace

RequirementsModel::RequirementsModel(ToolsModel& tools, ImageModelChoiceModel* images, QSettings& defaults,
                                     QObject* parent)
    : RequirementsModel(tools, images, defaults, Options{}, parent) {}

RequirementsModel::RequirementsModel(ToolsModel& tools, ImageModelChoiceModel* images, QSettings& defaults,
                                     Options options, QObject* parent)
    : QObject(parent), tools_(tools), images_(images), defaults_(defaults), options_(std::move(options)),
      pool_(std::make_unique<QThreadPool>()) {
    pool_->setMaxThreadCount(2);
    probes_.home = options_.home ? *options_.home : UserFolders::home(currentEnvironment()).string();
    connect(this, &RequirementsModel::probesChanged, this, &RequirementsModel::reportChanged);
    connect(&tools_, &ToolsModel::statusChanged, this, &RequirementsModel::reportChanged);
    connect(this, &RequirementsModel::probesChanged, this, &RequirementsModel::codexImageChanged);
    connect(&tools_, &ToolsModel::limitChanged, this, &RequirementsModel::codexImageChanged);
    if (images_ != nullptr) {
        for (auto signal : {&ImageModelChoiceModel::settingsChanged, &ImageModelChoiceModel::masksChanged,
                            &ImageModelChoiceModel::loadedChanged}) {
            connect(images_, signal, this, &RequirementsModel::reportChanged);
        }
    }
    latest() = this;
}

RequirementsModel::~RequirementsModel() {
    pool_->clear();
    pool_->waitForDone();
}

RequirementsModel* RequirementsModel::current() { return latest().data(); }

QVariantMap RequirementsModel::codexImage() const {
    std::optional<std::string> plan;
    if (tools_.limit() && tools_.limit()->provider == "codex") {
        plan = tools_.limit()->plan;
    }
    const agent::CodexImageStatus status(probes_.codex, plan);
    QString state = QStringLiteral("missing");
    switch (status.state) {
    case agent::RequirementCheck::State::checking:
        state = QStringLiteral("checking");
        break;
    case agent::RequirementCheck::State::ready:
        state = QStringLiteral("ready");
        break;
    case agent::RequirementCheck::State::notice:
        state = QStringLiteral("notice");
        break;
    case agent::RequirementCheck::State::missing:
        break;
    }
    return {{QStringLiteral("text"), QString::fromStdString(status.text)}, {QStringLiteral("state"), state}};
}

void RequirementsModel::setShown(bool shown) {
    if (shown_ == shown) {
        return;
    }
    shown_ = shown;
    emit shownChanged();
    // image.json may have changed since it was read: the sheet shows what it chooses now.
    if (shown && !checking_ && images_ != nullptr && !options_.image) {
        images_->reload();
    }
    if (shown && !checking_ && stale()) {
        // What the sheet would show is older than what a chat found since: the agents' rows
        // wait for the check rather than show the old answer.
        RequirementsReport next = probes_;
        next.claude = agent::ClaudeProbe::checking();
        next.codex = agent::CodexProbe::checking();
        setProbes(next);
        // The tools are looked for in the new login environment too (their PATH advice); the
        // agents' lookup is the one the chat made.
        tools_.lookAgain();
        check(false, [] {});
    }
}

bool RequirementsModel::stale() const {
    const std::uint64_t latest = options_.lookups ? options_.lookups() : CLILocator::shared().generation();
    return !checkedLookup_ || latest > *checkedLookup_;
}

void RequirementsModel::setChecking(bool checking) {
    if (checking_ == checking) {
        return;
    }
    checking_ = checking;
    emit checkingChanged();
}

void RequirementsModel::setProbes(const RequirementsReport& probes) {
    if (probes_ == probes) {
        return;
    }
    probes_ = probes;
    emit probesChanged();
}

void RequirementsModel::start() {
    if (started_) {
        return;
    }
    const bool background = options_.background ? *options_.background : launchedInBackground();
    const bool scenario = options_.scenario
                              ? *options_.scenario
                              : background && nonEmptyValue(currentEnvironment(), "KORVANTA_PERF_DRIVE").has_value();
    if (scenario) {
        return;
    }
    started_ = true;
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                activated();
            }
        });
    }
    check(false, [this, background] {
        if (background) {
            return;
        }
        launchChecked_ = true;
        if (!holdsLaunchSheet && (!defaults_.value(seenKey, false).toBool() || report().missingRequired())) {
            setShown(true);
        }
        defaults_.setValue(seenKey, true);
    });
}

void RequirementsModel::releaseLaunchSheet() {
    if (!holdsLaunchSheet) {
        return;
    }
    holdsLaunchSheet = false;
    if (launchChecked_ && report().missingRequired()) {
        setShown(true);
    }
}

void RequirementsModel::activated() {
    if (!checking_ && report().missingRequired()) {
        check(false, [] {});
    }
}

void RequirementsModel::show() {
    setShown(true);
    check(false, [] {});
}

void RequirementsModel::refresh() { check(false, [] {}); }

void RequirementsModel::checkAgain() { check(true, [] {}); }

void RequirementsModel::check(bool force, std::function<void()> done) {
    if (checking_) {
        return;
    }
    setChecking(true);
    if (force) {
        tools_.lookAgain();
    }
    // The check ends once the probes have answered and image.json has been read again: the image
    // row says what the file chooses now (it may have been edited, or written by korvanta, since
    // it was read).
    auto pending = std::make_shared<int>(images_ != nullptr && !options_.image ? 2 : 1);
    QPointer<RequirementsModel> self(this);
    auto finish = [self, pending, done] {
        if (!self || --*pending > 0) {
            return;
        }
        self->setChecking(false);
        done();
        emit self->checked();
    };
    if (*pending == 2) {
        images_->reload(finish);
    }
    std::optional<fs::path> toolFolder;
    if (auto ready = tools_.readyTools()) {
        toolFolder = fs::path(ready->copy.resolved).parent_path();
    }
    auto resolve = options_.resolveClaude;
    auto resolveCodex = options_.resolveCodex;
    auto lookups = options_.lookups;
    auto login = options_.loginEnvironment;
    auto places = options_.searchPaths;
    auto renderer = options_.locateRenderer;
    double limit = options_.probeTimeout;
    AgentIO::runIn(
        *pool_, this,
        [force, resolve, resolveCodex, lookups, login, places, renderer, limit, toolFolder] {
            std::optional<CLIInstall> install =
                resolve ? resolve(force) : CLILocator::shared().resolve(agent::Harness::claude, force);
            // Codex as the chats find it (a forced lookup has just replaced the locator's).
            std::optional<CLIInstall> codexInstall =
                resolveCodex ? resolveCodex() : CLILocator::shared().resolve(agent::Harness::codex);
            // The lookup read just now (a forced one counts itself).
            const std::uint64_t lookup = lookups ? lookups() : CLILocator::shared().generation();
            Environment environment = login ? login() : CLILocator::shared().current(false).get().environment;
            agent::SearchPaths paths;
            if (places) {
                paths = places();
            } else if (!resolve) {
                paths = CLILocator::shared().current(false).get().searchPaths;
            }
            // The three probes side by side, each bounded by its own time-outs.
            auto claude = std::async(std::launch::async, [install, limit, paths] {
                if (!install) {
                    return agent::RequirementProbes::claude(std::nullopt, {}, limit);
                }
                return agent::RequirementProbes::claude(install->executable, install->environment, limit, paths);
            });
            auto codex = std::async(std::launch::async, [codexInstall, environment, limit, paths] {
                if (!codexInstall) {
                    return agent::RequirementProbes::codex(std::nullopt, environment, limit);
                }
                return agent::RequirementProbes::codex(codexInstall->executable, codexInstall->environment, limit,
                                                       paths);
            });
            auto iconComposer = std::async(std::launch::async, [renderer, environment, toolFolder] {
                std::optional<fs::path> found;
                if (renderer) {
                    found = renderer(environment, toolFolder);
                } else {
                    if (toolFolder) {
                        ICTool::Places places = ICTool::defaultPlaces();
                        places.standInFolder = toolFolder;
                        found = ICTool::locate(environment, places);
                    }
                    if (!found) {
                        found = ICTool::locate(environment);
                    }
                }
                return found ? agent::IconComposerProbe::found(found->string()) : agent::IconComposerProbe::notFound();
            });
            return Measured{lookup, claude.get(), codex.get(), iconComposer.get()};
        },
        [this, finish](Measured measured) {
            RequirementsReport next = probes_;
            next.claude = measured.claude;
            next.codex = measured.codex;
            next.iconComposer = measured.iconComposer;
            FakeRequirements::apply(next, options_.fakeFlags ? *options_.fakeFlags : FakeRequirements::flags());
            checkedLookup_ = measured.lookup;
            setProbes(next);
            finish();
        });
}

bool RequirementsModel::found(agent::Harness harness) const {
    if (harness == agent::Harness::claude) {
        return probes_.claude.kind == agent::ClaudeProbe::Kind::installed;
    }
    return probes_.codex.kind == agent::CodexProbe::Kind::installed &&
           (!probes_.codex.version || CodexVersion::isSupported(*probes_.codex.version));
}

agent::ToolsProbe RequirementsModel::probe(const ToolsModel& tools) {
    const auto& status = tools.status();
    switch (status.kind) {
    case ToolsModel::Status::Kind::working:
        return agent::ToolsProbe::working(status.text);
    case ToolsModel::Status::Kind::missing:
        return agent::ToolsProbe::missing(status.text);
    case ToolsModel::Status::Kind::locating:
        return agent::ToolsProbe::checking();
    case ToolsModel::Status::Kind::ready:
        break;
    }
    const InstalledTools& installed = *status.tools;
    if (installed.version < KorvantaTools::minimum) {
        return agent::ToolsProbe::tooOld(installed.version.description(), KorvantaTools::minimum.description());
    }
    return agent::ToolsProbe::ready(installed.copy.path, installed.version.description(), installed.onPath);
}

std::optional<agent::ImageChoiceProbe> RequirementsModel::imageProbe() const {
    if (options_.image) {
        return options_.image();
    }
    if (images_ == nullptr || !images_->loaded()) {
        return std::nullopt;
    }
    QString raw = images_->provider();
    auto provider = imageProvider(raw.toStdString());
    if (!provider) {
        return std::nullopt;
    }
    QString model = images_->model(raw);
    auto probe = agent::ImageChoiceProbe::chosen(*provider, images_->hasKey(raw),
                                                 model.isEmpty() ? std::nullopt : std::optional(model.toStdString()));
    probe.settingsPath = images_->settingsPath().toStdString();
    return probe;
}

RequirementsReport RequirementsModel::report() const {
    RequirementsReport report = probes_;
    report.tools = probe(tools_);
    auto image = imageProbe();
    report.image = image ? *image : agent::ImageChoiceProbe::checking();
    auto shell = nonEmptyValue(tools_.environment(), "SHELL");
    report.rcFile = RequirementsReport::rcFileOf(shell ? *shell : std::string("/bin/sh"));
    return report;
}

QVariantList RequirementsModel::rows() const {
    RequirementsReport current = report();
    QVariantList rows;
    for (agent::Requirement requirement : agent::allRequirements) {
        auto check = current.check(requirement);
        QVariantMap row;
        row["id"] = QString::fromUtf8(agent::rawValue(requirement).data(), agent::rawValue(requirement).size());
        row["title"] = QString::fromUtf8(agent::title(requirement).data(), agent::title(requirement).size());
        row["purpose"] = QString::fromUtf8(agent::purpose(requirement).data(), agent::purpose(requirement).size());
        row["state"] = stateName(check.state);
        row["label"] = QString::fromStdString(check.label);
        row["detail"] = check.detail ? QString::fromStdString(*check.detail) : QString();
        row["required"] = current.isRequired(requirement);
        row["brief"] = QString::fromStdString(current.brief(requirement));
        QVariantList fixes;
        for (const auto& fix : check.fixes) {
            QVariantMap item;
            static const char* kinds[] = {"command", "link", "action"};
            item["kind"] = QString::fromLatin1(kinds[static_cast<int>(fix.kind)]);
            item["text"] = QString::fromStdString(fix.text);
            item["url"] = QString::fromStdString(fix.url);
            item["action"] = fix.kind == agent::RequirementFix::Kind::action ? actionName(fix.action) : QString();
            fixes.push_back(item);
        }
        row["fixes"] = fixes;
        rows.push_back(row);
    }
    return rows;
}

} // namespace korvanta::app
