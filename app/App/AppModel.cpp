/*
 * Owns the application's long-lived models and the one open project, and connects them. The
 * constructor builds the models in dependency order; start then sets them going and releases
 * whatever was held until the window is up. Opening a folder finds or makes a ConversationHub,
 * which is kept by folder until it drains, so chats can go on after the user moves to another
 * project. Recent projects and the last one opened are kept in the same QSettings the models use.
 * Quitting goes through terminate, which ends the running work once; the destructor then takes the
 * objects apart.
 */
#include "app/App/AppModel.hpp"

#include <exception>
#include <set>
#include <system_error>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThreadPool>

#include "agent/Git/GitIgnore.hpp"
#include "agent/Keys/KeyBroker.hpp"
#include "app/Project/DockPreview.hpp"
#include "app/App/ProjectPath.hpp"
#include "app/App/OnboardingBridge.hpp"
#include "app/App/QuitRenders.hpp"
#include "app/App/RequirementsBridge.hpp"
#include "app/App/ToolsBridge.hpp"
#include "app/Base/PathText.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Composer/SkillChoice.hpp"
#include "app/Hosts/AgentIO.hpp"
#include "app/Hosts/CLILocator.hpp"
#include "app/Hosts/LingeringHosts.hpp"
#include "app/Project/GitIgnoreOffer.hpp"
#include "app/Tools/KorvantaTools.hpp"
#include "app/Settings/ImageModelChoiceModel.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Generator/HTTPSession.hpp"
#include "core/Generator/ImageModels.hpp"
#include "core/Generator/ImageSettings.hpp"
#include "core/Generator/KeySource.hpp"
#include "core/Skill/SkillSource.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::app {

namespace fs = std::filesystem;

Q_LOGGING_CATEGORY(keyBrokerLog, "app.korvanta.Korvanta.key-broker")

namespace {

// The requirements when the tools are a stand-in: nothing is probed.
class IdleRequirements final : public RequirementsPart {
public:
    void setHoldsLaunchSheet(bool) override {}
    void start() override {}
};

std::string messageOf(const std::exception& error) { return error.what(); }

} // namespace

// The settings are held by reference and must outlive this object. Parts supplied in the options
// win; a factory that is absent or returns null gives way to a default made here.
AppModel::AppModel(QSettings& defaults, Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), defaults_(defaults) {
    // The order below is the order in which the models depend on each other.
    gitIgnore_ = std::make_unique<GitIgnoreOffer>();
    skills_ = std::make_unique<SkillChoice>(defaults_, SkillSource::defaultFolder(environment()));
    folderTrust_ = std::make_unique<FolderTrust>(defaults_);
    tools_ = options_.tools ? options_.tools() : nullptr;
    if (!tools_) {
        ToolsModel::Options toolsOptions = options_.toolsModel;
        // The login environment is looked up only when the tools ask for it. The lambda keeps the
        // locator's address, so a locator passed in the options must live as long as the models
        // that use it.
        if (!toolsOptions.loginEnvironment) {
            CLILocator* locating = &locator();
            toolsOptions.loginEnvironment = [locating] { return locating->environment(); };
        }
        auto skill = options_.designSkill ? options_.designSkill : skills_->current();
        tools_ = std::make_unique<ToolsBridge>(std::move(toolsOptions), std::move(skill));
    }
    dock_ = std::make_unique<DockPreview>();
    settingsPane_ = SettingsPane::general;
    pendingKey_.reset();

    // One copy of the environment serves the key store, the installed command and the home folder
    // used for custom keys, so that these agree with each other.
    Environment env = environment();
    keyStore_ = options_.keyStore ? *options_.keyStore : agent::KeyStoreChoice::make(env);
    agent::KeyBroker::Options broker;
    broker.keys = keyStore_.store;
    broker.shippedTool = options_.shippedTool.empty() ? KorvantaTools::payloadURL() : options_.shippedTool;
    broker.installedCommand = agent::KeyBroker::installedCommand(env);
    broker.customKeyPlace = keyStore_.customKeyPlace(UserFolders::home(env));
    // Captures the shared holder and not the model. The lock covers only the copy, so that loading
    // the settings does not hold up the writer in startKeyBroker. Until the login environment has
    // been stored there, or when loading throws, the broker gets no custom address.
    broker.customBaseURL = [settings = brokerEnvironment_]() -> std::optional<std::string> {
        std::optional<Environment> environment;
        {
            std::lock_guard guard(settings->mutex);
            environment = settings->environment;
        }
        if (!environment) {
            return std::nullopt;
        }
        try {
            return ImageSettings::load(*environment).baseURL;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    broker.log = [](agent::KeyBroker::Level level, const std::string& line) {
        if (level == agent::KeyBroker::Level::error) {
            qCWarning(keyBrokerLog).noquote() << QString::fromStdString(line);
        } else {
            qCInfo(keyBrokerLog).noquote() << QString::fromStdString(line);
        }
    };
    keyBroker_ = std::make_unique<agent::KeyBroker>(std::move(broker));

    recents_ = RecentProjects::load(defaults_);

    agent::ImageModelChoice::Dependencies images;
    images.keys = keyStore_.store;
    CLILocator* locating = &locator();
    // The lookup is asked for at once, but waiting on its result happens inside the AgentIO task,
    // so the caller is not blocked. The reply is called from that task.
    images.environment = [locating](std::function<void(Environment)> reply) {
        auto lookup = locating->current(false);
        AgentIO::start([lookup, reply] { reply(lookup.get().environment); });
    };
    if (options_.verifyKey) {
        auto verify = options_.verifyKey;
        images.verify = [verify](ImageProvider provider, std::string key, agent::ImageModelChoice::Done done) {
            verify(provider, std::move(key), std::move(done));
        };
    } else {
        // The roots are copied into the lambdas, so a task still running does not reach back into
        // options_. An empty result means that the key was accepted; otherwise done gets the
        // exception's message.
        const ImageServiceRoots roots = options_.imageServices.value_or(ImageServiceRoots::standard());
        images.verify = [roots](ImageProvider provider, std::string key, agent::ImageModelChoice::Done done) {
            AgentIO::start([provider, key, done, roots] {
                try {
                    ImageModels::verifyKey(provider, key, std::nullopt, *HTTPSession::shared(), roots);
                    done(std::nullopt);
                } catch (const std::exception& error) {
                    done(messageOf(error));
                }
            });
        };
    }
    images.lister = [roots = options_.imageServices.value_or(ImageServiceRoots::standard())](
                        ImageProvider provider,
                        std::function<void(std::vector<ImageModelOption>, std::optional<std::string>)> done) {
        // Each outcome calls done with one side empty: models and no message, or no models and the
        // message.
        AgentIO::start([provider, done, roots] {
            try {
                done(ImageModels::list(provider, std::nullopt, *HTTPSession::shared(), roots), std::nullopt);
            } catch (const std::exception& error) {
                done({}, messageOf(error));
            }
        });
    };
    images.builtInOpenAI = ImageModels::openAI();
    images.defaultModel = [](ImageProvider provider) { return ImageModels::defaultModel(provider); };
    images_ = std::make_unique<ImageModelChoiceModel>(std::move(images), keyStore_, UserFolders::home(env));

    // The factory receives the tools and image models by reference, so both must exist by now.
    requirements_ = options_.requirements ? options_.requirements(*tools_, *images_, defaults_) : nullptr;
    if (!requirements_) {
        // Only the real ToolsBridge has the model that RequirementsBridge needs. With any other
        // tools the cast gives null and the idle part is used.
        if (auto* real = dynamic_cast<ToolsBridge*>(tools_.get())) {
            RequirementsModel::Options probes = options_.requirementsModel;
            CLILocator* locating = &locator();
            // Each probe is filled in only where the options left it unset, so a caller can
            // replace one and keep the rest. The environment and search path probes wait for the
            // locator's result before they return.
            if (!probes.resolveClaude) {
                probes.resolveClaude = [locating](bool force) { return locating->resolve(agent::Harness::claude, force); };
            }
            if (!probes.resolveCodex) {
                probes.resolveCodex = [locating] { return locating->resolve(agent::Harness::codex); };
            }
            if (!probes.loginEnvironment) {
                probes.loginEnvironment = [locating] { return locating->current(false).get().environment; };
            }
            if (!probes.searchPaths) {
                probes.searchPaths = [locating] { return locating->current(false).get().searchPaths; };
            }
            if (!probes.lookups) {
                probes.lookups = [locating] { return locating->generation(); };
            }
            if (!probes.background) {
                probes.background = options_.launch.background;
            }
            if (!probes.scenario && options_.perfScenario) {
                probes.scenario = true;
            }
            requirements_ = std::make_unique<RequirementsBridge>(real->model(), *images_, defaults_, std::move(probes));
        } else {
            requirements_ = std::make_unique<IdleRequirements>();
        }
    }
    onboarding_ = options_.onboarding ? options_.onboarding(defaults_) : nullptr;
    if (!onboarding_) {
        onboarding_ = std::make_unique<OnboardingBridge>(defaults_);
    }
    // The walkthrough is shown only to a user who has not finished it, and not in a background
    // launch or performance scenario, where nobody is there to click through it.
    if (!OnboardingModel::done(defaults_) && !options_.launch.background &&
        !options_.perfScenario) {
        onboarding_->present();
    }
    // Has to come after present, whose effect shown reports, and before start sets the
    // requirements going.
    requirements_->setHoldsLaunchSheet(onboarding_->shown());
    // A supplied onboarding whose object is not an OnboardingModel gets no connection, so nothing
    // here releases the sheet for it.
    if (auto* walkthrough = qobject_cast<OnboardingModel*>(onboarding_->object())) {
        // A first-time user sees the requirements sheet after the walkthrough that held it.
        connect(walkthrough, &OnboardingModel::finished, this, [this] { requirements_->releaseLaunchSheet(); });
    }
    // Writes the list back as it was loaded, so the stored form matches the one in memory from the
    // start.
    storeRecents();

    // The handler outlives nothing it needs: once the model is deleted the QPointer turns null and
    // later reports are dropped.
    QPointer<AppModel> self(this);
    auto reportHandler = [self](const std::string& message) {
        if (self) {
            self->report(message);
        }
    };
    tools_->setReport(reportHandler);
    gitIgnore_->report = reportHandler;
}

void AppModel::start() {
    // A second call does nothing, and neither does a call after terminate, so work that was ended
    // is not begun again.
    if (started_ || terminated_) {
        return;
    }
    // Set before the hubs are released, so that a hub made from here on is not put on hold with
    // nobody left to release it.
    started_ = true;
    tools_->start();
    requirements_->start();
    if (!options_.perfScenario) {
        startKeyBroker();
    }
    images_->reload();
    // Hubs made before this call were put on hold in hub. They are released after the tools and
    // requirements have started, since their chats call on both.
    for (auto& [key, folderHub] : hubs_) {
        folderHub->release();
    }
    if (project_) {
        project_->releaseFirstRead();
    }
}

AppModel::~AppModel() {
    *alive_ = false;
    // The project and hubs are Qt children of this object. Left to ~QObject they would be deleted
    // after the members, while the hubs still hold plain pointers to tools_, skills_ and others.
    // The project goes first because it was given its hub's address.
    if (project_) {
        project_->close();
        delete project_.data();
    }
    for (auto& [key, hub] : hubs_) {
        // Cleared first, as a hub that drained during its deletion could otherwise erase its own
        // entry while this loop walks the map. The QPointer in the callback would not prevent
        // that, since it turns null only in ~QObject.
        hub->onDrained = nullptr;
        delete hub;
    }
    hubs_.clear();
}

// Opening -------------------------------------------------------------------------------------

void AppModel::openInitialProject() {
    // Both messages can apply, and they are joined with a space into one notice: "A." and "B." are
    // shown as "A. B.".
    std::string notice;
    if (auto problem = openLaunchProject()) {
        notice = *problem;
    }
    if (auto words = options_.launch.windowNotice()) {
        notice += (notice.empty() ? "" : " ") + *words;
    }
    if (!notice.empty()) {
        launchNotice_.show(notice);
    }
}

std::optional<std::string> AppModel::openLaunchProject() {
    if (options_.launch.projectPath) {
        // A path given at launch is final: if it is not a folder, the problem is returned and the
        // last project is not tried instead.
        const fs::path folder = ProjectPath::folder(*options_.launch.projectPath, environment());
        if (auto problem = ProjectPath::notAFolder(folder)) {
            recents_.remove(folder.string());
            storeRecents();
            emit recentsChanged();
            return problem;
        }
        open(fs::path(*options_.launch.projectPath));
        return std::nullopt;
    }
    QVariant last = defaults_.value("lastProject");
    // A missing or damaged value is no reason to complain, so every failed check from here on just
    // starts the application without a project.
    if (last.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    const fs::path path = PathText::path(last.toString());
    // A relative path would depend on the directory the application was started from, so only an
    // absolute one is taken.
    if (path.empty() || !path.is_absolute() || !ProjectStore::isDirectory(path)) {
        return std::nullopt;
    }
    open(path);
    return std::nullopt;
}

void AppModel::open(const QString& path) { open(PathText::path(path)); }

// Every check that can fail comes before the current project is closed, so a folder that is gone,
// a schema that is refused or a store that can't be made leaves the user where they were. Opening
// the folder that is already open does nothing.
void AppModel::open(const fs::path& url) {
    fs::path folder = ProjectPath::folder(url.string(), environment());
    const std::string path = folder.string();
    if (project_ && ProjectPath::same(ProjectStore::standardized(project_->root()), folder)) {
        return;
    }
    if (!ProjectStore::isDirectory(folder)) {
        forget(path, "The folder is gone: " + path);
        return;
    }
    try {
        ProjectStore(folder, 5.0).checkSchema();
    } catch (const std::exception& error) {
        report("Couldn't open " + path + ": " + messageOf(error));
        return;
    }
    ConversationHub& folderHub = hub(folder);
    // Read before create makes the project, because afterwards the answer would be yes in either
    // case. The offer at the end depends on it.
    bool existed = ProjectStore::exists(folder);
    if (!existed) {
        try {
            folderHub.sharedStore()->create();
        } catch (const std::exception& error) {
            report("Couldn't make a project in " + path + ": " + messageOf(error));
            return;
        }
    }
    if (project_) {
        // Closed at once but deleted from the event loop, because code further up the stack may
        // still be using the old project.
        project_->close();
        project_->deleteLater();
    }
    // The project gets the hub's own store, so that the project and its chats work through the
    // same ProjectStore object.
    project_ = new ProjectModel(folderHub.sharedStore(), &folderHub, defaults_, options_.projectTiming, this);
    if (options_.holdFirstRead && !started_) {
        project_->holdFirstRead();
    }
    project_->setDock(dock_.get());
    // Sent after the hold and the dock are set, so that listeners find the new project ready to
    // use.
    emit projectChanged();
    dropDrainedHubs();
    setError(std::nullopt);
    remember(path);
    // Takes away a banner that belonged to the former folder before a new offer can be made.
    gitIgnore_->setBanner(std::nullopt);
    // The offer is made only for a project created just now, and not in scripted or background
    // launches.
    if (!existed && !options_.perfScenario && !options_.chatScenario && !options_.launch.background &&
        agent::GitIgnore::shouldAsk(folder)) {
        gitIgnore_->offer(folder);
    }
}

// The map's key comes from ProjectPath::real, so spellings of a folder that it resolves to the
// same path share one hub and one store. The store itself is opened with the path as given.
ConversationHub& AppModel::hub(const fs::path& url) {
    fs::path key = ProjectPath::real(url);
    if (auto found = hubs_.find(key); found != hubs_.end()) {
        return *found->second;
    }
    auto store = std::make_shared<ProjectStore>(url, 5.0);
    ConversationHub::Tools hubTools;
    // The lambdas hold plain pointers to parts this model owns, so the destructor has to delete
    // the hubs while those parts still exist.
    ToolsPart* tools = tools_.get();
    hubTools.loadSkill = [tools] { return tools->loadSkill(); };
    hubTools.cachedSkill = [tools] { return tools->cachedSkill(); };
    hubTools.toolPath = [tools] { return tools->toolPath(); };
    hubTools.toolsDirectoryOffPath = [tools] { return tools->toolsDirectoryOffPath(); };
    hubTools.locator = options_.locator;
    hubTools.skills = skills_.get();
    RequirementsPart* requirements = requirements_.get();
    hubTools.showRequirements = [requirements] { requirements->show(); };
    hubTools.agentStarting = [tools](agent::Harness harness) { tools->agentStarting(std::string(agent::rawValue(harness))); };
    hubTools.folderTrust = folderTrust_.get();
    auto* created = new ConversationHub(store, defaults_, std::move(hubTools), options_.hubTiming, &lingering(), this);
    connect(created, &ConversationHub::busyScopesChanged, this, &AppModel::workChanged);
    // Until the window is up, a chat put on screen waits to look up its agent.
    if (!started_) {
        created->hold();
    }
    QPointer<AppModel> self(this);
    created->onDrained = [self, key](ConversationHub& drained) {
        if (!self) {
            return;
        }
        // The entry must still belong to this hub and the hub must still be drained, otherwise it
        // stays. It is deleted from the event loop, since the hub may be the one making this call.
        auto found = self->hubs_.find(key);
        if (found != self->hubs_.end() && found->second == &drained && drained.isDrained()) {
            self->hubs_.erase(found);
            drained.onDrained = nullptr;
            drained.deleteLater();
        }
    };
    hubs_.emplace(key, created);
    return *created;
}

void AppModel::dropDrainedHubs() {
    for (auto it = hubs_.begin(); it != hubs_.end();) {
        if (it->second->isDrained()) {
            it->second->onDrained = nullptr;
            // The callback is cleared and the deletion put off to the event loop; erase gives the
            // next entry, so the loop doesn't touch the removed one.
            it->second->deleteLater();
            it = hubs_.erase(it);
        } else {
            ++it;
        }
    }
}

// Recent projects -----------------------------------------------------------------------------

void AppModel::remember(const std::string& path) {
    // A background launch leaves the user's recent list and last project as they were.
    if (options_.launch.background) {
        return;
    }
    // Read back by openLaunchProject at the next launch that names no project.
    defaults_.setValue("lastProject", PathText::of(path));
    recents_.add(path);
    storeRecents();
    emit recentsChanged();
}

void AppModel::forget(const std::string& path, const std::string& message) {
    recents_.remove(path);
    storeRecents();
    emit recentsChanged();
    report(message);
}

void AppModel::removeRecent(const QString& path) {
    recents_.remove(PathText::path(path).native());
    storeRecents();
    emit recentsChanged();
}

void AppModel::clearRecents() {
    // Only the list is emptied. The "lastProject" setting stays, so the next launch can still open
    // that folder.
    recents_ = RecentProjects{};
    storeRecents();
    emit recentsChanged();
}

void AppModel::storeRecents() {
    recents_.store(defaults_);
    // QSettings would write at a time of its own choosing; sync writes now, so the change survives
    // if the application ends abruptly.
    defaults_.sync();
}

std::vector<std::string> AppModel::otherRecents() const {
    if (!project_) {
        return recents_.paths;
    }
    // Recents are stored as standardized text, so the open project's root is brought to the same
    // form before the comparison. With /a open, the list /a, /b gives /b.
    std::string open = ProjectStore::standardized(project_->root()).string();
    std::vector<std::string> others;
    for (const auto& path : recents_.paths) {
        if (path != open) {
            others.push_back(path);
        }
    }
    return others;
}

QStringList AppModel::recentList() const {
    QStringList list;
    for (const auto& path : recents_.paths) {
        list.append(PathText::of(path));
    }
    return list;
}

QStringList AppModel::otherRecentList() const {
    QStringList list;
    for (const auto& path : otherRecents()) {
        list.append(PathText::of(path));
    }
    return list;
}

// Quitting ------------------------------------------------------------------------------------

std::vector<QuitRenders::Project> AppModel::renderProjects() const {
    // Pairs each store with the process ids of the agents we started there, which is how
    // QuitRenders tells our renders from others. Hosts that linger after their chat come first,
    // then the hosts of each hub's conversations.
    std::vector<QuitRenders::Project> projects;
    for (const auto& waiting : lingering().waiting()) {
        if (waiting.store) {
            projects.push_back({waiting.store, {waiting.pid}});
        }
    }
    for (const auto& [key, folderHub] : hubs_) {
        std::set<std::int32_t> ids;
        for (const auto& [scope, engine] : folderHub->conversations()) {
            // An id below 1 names no single process, so such a host adds nothing to the set.
            if (const auto& host = engine->host(); host && host->processIdentifier() >= 1) {
                ids.insert(host->processIdentifier());
            }
        }
        // The open project's folder is read even without a host: its renders that go on after
        // quitting are named.
        if (folderHub->home() == nullptr && ids.empty()) {
            continue;
        }
        projects.push_back({folderHub->sharedStore(), std::move(ids)});
    }
    return projects;
}

std::optional<agent::QuitWarning> AppModel::quitWarning() const {
    // Adds up the chats at work in lingering hosts and in all hubs, not just the open project's:
    // one lingering and two in another folder make three.
    std::int64_t chats = lingering().working();
    for (const auto& [key, folderHub] : hubs_) {
        chats += folderHub->working();
    }
    // Only the renders our agents started stop with the application; a render started from a
    // terminal (or by an agent we did not start) is a process of its own and goes on.
    const QuitRenders::Tally renders = QuitRenders::count(renderProjects());
    return agent::QuitWarning::make(chats, static_cast<std::int64_t>(renders.ours.size()), renders.others);
}

QVariantMap AppModel::quitWarningTexts() const {
    QVariantMap texts;
    // Without a warning the map stays empty, which tells the caller that there is nothing to ask
    // before quitting.
    if (auto warning = quitWarning()) {
        texts.insert("title", QString::fromStdString(warning->title));
        texts.insert("detail", QString::fromStdString(warning->detail));
    }
    return texts;
}

void AppModel::terminate() {
    // Quitting can be signalled more than once, but the work is ended only the first time.
    if (terminated_) {
        return;
    }
    // Set before anything is ended, so that an environment lookup finishing later does not start
    // the key broker.
    terminated_ = true;
    // The renders the warning counted are cancelled, while their hosts can still be told apart.
    QuitRenders::cancel(QuitRenders::count(renderProjects()).ours);
    if (project_) {
        project_->close();
    }
    for (auto& [key, folderHub] : hubs_) {
        folderHub->endAll();
    }
    lingering().endAll();
    keyBroker_->stop();
}

// Reports and settings ------------------------------------------------------------------------

void AppModel::report(const std::string& message) {
    // An open project shows the message itself; without one it is kept in error_, which open
    // clears on success.
    if (project_) {
        project_->show(message);
    } else {
        setError(message);
    }
}

void AppModel::setError(const std::optional<std::string>& error) {
    if (error_ == error) {
        return;
    }
    error_ = error;
    emit errorChanged();
}

QString AppModel::openPanelFolder() const {
    if (!project_) {
        return {};
    }
    // Starts the folder panel beside the open project, where its neighbours can be seen.
    return PathText::of(ProjectStore::standardized(project_->root()).parent_path());
}

void AppModel::showSettings(const QString& pane) {
    // An unknown pane name leaves the chosen pane alone, but the settings are still shown. The
    // pane is set before the signal, so the window opens on it.
    if (auto chosen = SettingsPanes::fromRawValue(pane.toStdString())) {
        setSettingsPane(*chosen);
    }
    emit settingsRequested();
}

void AppModel::setSettingsPane(SettingsPane pane) {
    if (settingsPane_ == pane) {
        return;
    }
    settingsPane_ = pane;
    emit settingsPaneChanged();
}

QString AppModel::settingsPaneText() const {
    auto raw = SettingsPanes::rawValue(settingsPane_);
    // The size is passed along because the raw value is a view, which need not end with a null.
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

void AppModel::setSettingsPaneText(const QString& raw) {
    if (auto pane = SettingsPanes::fromRawValue(raw.toStdString())) {
        setSettingsPane(*pane);
    }
}

void AppModel::setPendingKey(const std::optional<ImageProvider>& provider) {
    if (pendingKey_ == provider) {
        return;
    }
    pendingKey_ = provider;
    emit pendingKeyChanged();
}

QString AppModel::pendingKeyText() const {
    return pendingKey_ ? QString::fromStdString(std::string(rawValue(*pendingKey_))) : QString();
}

void AppModel::setPendingKeyText(const QString& raw) {
    // Empty text clears the pending key. Other text gives whatever imageProvider finds, which may
    // be no provider.
    setPendingKey(raw.isEmpty() ? std::nullopt : imageProvider(raw.toStdString()));
}

QObject* AppModel::gitIgnoreObject() const { return gitIgnore_.get(); }
QObject* AppModel::dockObject() const { return dock_.get(); }
QObject* AppModel::imagesObject() const { return images_.get(); }

// Background work -----------------------------------------------------------------------------

void AppModel::startKeyBroker() {
    keyBrokerStarting_ = true;
    // The lookup begins here, while the wait for it is left to AgentIO::run, so this call returns
    // without blocking.
    auto lookup = locator().current(false);
    AgentIO::run(
        this, [lookup] { return lookup.get().environment; },
        [this](const Environment& environment) {
            // The application may have quit during the lookup, and terminate has then already made
            // its one call to stop the broker.
            if (!terminated_) {
                {
                    std::lock_guard guard(brokerEnvironment_->mutex);
                    // Stored before the broker starts, so that customBaseURL has it from the first
                    // request. The lock pairs with the one in that function.
                    brokerEnvironment_->environment = environment;
                }
                keyBroker_->start(KeySource::socketURL(environment));
            }
        });
}

CLILocator& AppModel::locator() const { return options_.locator ? *options_.locator : CLILocator::shared(); }

LingeringHosts& AppModel::lingering() const {
    return options_.lingering ? *options_.lingering : LingeringHosts::shared();
}

QObject* AppModel::skillsObject() const { return skills_.get(); }

// Asks again on each call unless the options fix the value, so a caller whose steps must agree
// keeps a copy, as the constructor does.
Environment AppModel::environment() const {
    return options_.environment ? *options_.environment : currentEnvironment();
}

} // namespace korvanta::app
