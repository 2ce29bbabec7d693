#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "agent/Conversation/QuitWarning.hpp"
#include "agent/Keys/KeyStoreChoice.hpp"
#include "app/App/LaunchOptions.hpp"
#include "app/App/OnboardingPart.hpp"
#include "app/App/QuitRenders.hpp"
#include "app/App/RequirementsPart.hpp"
#include "app/App/SettingsPane.hpp"
#include "app/App/ToolsPart.hpp"
#include "app/Base/LaunchNotice.hpp"
#include "app/Chat/ConversationHub.hpp"
#include "app/Chat/FolderTrust.hpp"
#include "app/Project/ProjectModel.hpp"
#include "app/Project/RecentProjects.hpp"
#include "app/Requirements/RequirementsModel.hpp"
#include "app/Tools/ToolsModel.hpp"
#include "core/Base/Environment.hpp"
#include "core/Generator/ImageProvider.hpp"
#include "core/Generator/ImageServiceRoots.hpp"
#include "core/Skill/DesignSkill.hpp"

namespace korvanta::agent {
class KeyBroker;
}

namespace korvanta::app {

class CLILocator;
class DockPreview;
class GitIgnoreOffer;
class ImageModelChoiceModel;
class LingeringHosts;
class SkillChoice;

// The one application-wide model: makes every long-lived model, holds the open project, opens
// project folders (`open` is the only way), keeps one chat hub per real folder, keeps the
// recent projects in the settings, works out the quit warning and ends everything at quit.
// GUI thread only.
class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* project READ projectObject NOTIFY projectChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    // The recent project folders (the open one left out of `otherRecents`), each path in its
    // PathText form, which `open` and `removeRecent` take back.
    Q_PROPERTY(QStringList recents READ recentList NOTIFY recentsChanged)
    Q_PROPERTY(QStringList otherRecents READ otherRecentList NOTIFY recentsChanged)
    Q_PROPERTY(QString settingsPane READ settingsPaneText WRITE setSettingsPaneText NOTIFY settingsPaneChanged)
    Q_PROPERTY(QString pendingKey READ pendingKeyText WRITE setPendingKeyText NOTIFY pendingKeyChanged)
    Q_PROPERTY(QObject* gitIgnore READ gitIgnoreObject CONSTANT)
    Q_PROPERTY(QObject* launchNotice READ launchNoticeObject CONSTANT)
    Q_PROPERTY(QObject* dock READ dockObject CONSTANT)
    Q_PROPERTY(QObject* images READ imagesObject CONSTANT)
    Q_PROPERTY(QObject* tools READ toolsObject CONSTANT)
    Q_PROPERTY(QObject* requirements READ requirementsObject CONSTANT)
    Q_PROPERTY(QObject* onboarding READ onboardingObject CONSTANT)
    Q_PROPERTY(QObject* skills READ skillsObject CONSTANT)
    // The user's trust in project folders' own agent settings, and its question.
    Q_PROPERTY(QObject* folderTrust READ folderTrustObject CONSTANT)
    Q_PROPERTY(bool background READ background CONSTANT)

public:
    // What the model is made with. Everything left empty takes the application's own.
    struct Options {
        LaunchOptions launch;
        // A scripted performance scenario or chat scenario is configured.
        bool perfScenario = false;
        bool chatScenario = false;
        // The application's environment (the key store's folder, the key file).
        std::optional<Environment> environment;
        // The key store; chosen by whether a Secret Service answers when not given.
        std::optional<agent::KeyStoreChoice> keyStore;
        // The korvanta tool shipped with the application (the key broker trusts the installed copy
        // of it); the application's own (KorvantaTools::payloadURL) when empty.
        std::filesystem::path shippedTool;
        CLILocator* locator = nullptr;
        LingeringHosts* lingering = nullptr;
        ConversationHub::Timing hubTiming;
        ProjectModel::Timing projectTiming;
        // Stand-ins for the tools and requirements models; the real models when empty (the
        // requirements model needs the real tools model: with a stand-in for the tools and none
        // for the requirements, nothing is probed).
        std::function<std::unique_ptr<ToolsPart>()> tools;
        std::function<std::unique_ptr<RequirementsPart>(ToolsPart&, ImageModelChoiceModel&, QSettings&)> requirements;
        // The real models' options. Their login environment and the agent lookup are `locator`'s
        // when left empty; the requirements model's background flag is the launch's.
        ToolsModel::Options toolsModel;
        RequirementsModel::Options requirementsModel;
        // The design skill the chats use; the application's skill choice when empty.
        std::function<DesignSkill()> designSkill;
        // The first-run walkthrough; a stand-in that only remembers whether it was presented when
        // empty.
        std::function<std::unique_ptr<OnboardingPart>(QSettings&)> onboarding;
        // Checks a key and lists a provider's models; the providers' own when empty.
        std::function<void(ImageProvider, std::string, std::function<void(std::optional<std::string>)>)> verifyKey;
        // Where keys are checked and models listed when neither is stood in for: the public
        // services when empty.
        std::optional<ImageServiceRoots> imageServices;
        // The project opened before `start` keeps its first read until then: the window puts its
        // first frame on screen before the project's views are made.
        bool holdFirstRead = false;
    };

    // `defaults` must outlive the model. Builds the object graph; nothing runs in the background
    // and no child process starts until `start`.
    AppModel(QSettings& defaults, Options options, QObject* parent = nullptr);
    ~AppModel() override;

    // Starts the background work: the tool lookup (and with it the login shell), the requirement
    // checks, the key broker and the image models' reload; nothing waits. The application calls
    // it once its main window has put its first frame on screen, so that none of it competes with
    // the window. Once per model; nothing after `terminate`.
    void start();

    // Opens the launch option's folder, else the last project when its folder still exists; then
    // the launch notice says what a launch nobody watched (a desktop launcher's) had wrong in its
    // arguments, and what stands at the launch's folder when that is no folder.
    void openInitialProject();
    // The one way a project folder is opened; reports its own failures.
    void open(const std::filesystem::path& url);
    // A path in its PathText form.
    Q_INVOKABLE void open(const QString& path);
    // The chat hub of a project folder, made on first use; one per real folder.
    ConversationHub& hub(const std::filesystem::path& url);

    void remember(const std::string& path);
    void forget(const std::string& path, const std::string& message);
    Q_INVOKABLE void removeRecent(const QString& path);
    Q_INVOKABLE void clearRecents();
    std::vector<std::string> otherRecents() const;

    // The warning before quitting, or nothing when no work would be lost: the working chats and
    // the live renders this application's agents started (which `terminate` cancels).
    std::optional<agent::QuitWarning> quitWarning() const;
    // {"title", "detail"}, empty when nothing would be lost.
    Q_INVOKABLE QVariantMap quitWarningTexts() const;
    // Cancels the renders our agents started, closes the project, ends every chat and
    // lingering host, and stops the key broker.
    Q_INVOKABLE void terminate();

    // Shows a message where it belongs: the open project's notice, else `error`.
    void report(const std::string& message);

    // Where the open panel starts: the parent of the open project's folder (in its PathText form);
    // empty otherwise.
    Q_INVOKABLE QString openPanelFolder() const;
    static constexpr const char* openPanelPrompt = "Open";
    static constexpr const char* openPanelMessage =
        "Choose an app's folder. Korvanta keeps its work in the folder's .korvanta.";

    // Asks the settings window to show a page.
    Q_INVOKABLE void showSettings(const QString& pane);

    ProjectModel* project() const { return project_; }
    const std::optional<std::string>& error() const { return error_; }
    const RecentProjects& recents() const { return recents_; }
    GitIgnoreOffer& gitIgnore() { return *gitIgnore_; }
    // What the window says about a launch until the user closes it.
    LaunchNotice& launchNotice() { return launchNotice_; }
    DockPreview& dock() { return *dock_; }
    ImageModelChoiceModel& images() { return *images_; }
    // The design skill the chats are given, over the user's skills folder.
    SkillChoice& skills() { return *skills_; }
    FolderTrust& folderTrust() { return *folderTrust_; }
    ToolsPart& tools() { return *tools_; }
    RequirementsPart& requirements() { return *requirements_; }
    OnboardingPart& onboarding() { return *onboarding_; }
    agent::KeyBroker& keyBroker() { return *keyBroker_; }
    // The image keys' store.
    agent::ImageKeyStoring* keyStore() const { return keyStore_.store.get(); }
    const std::map<std::filesystem::path, ConversationHub*>& hubs() const { return hubs_; }
    QSettings& defaults() { return defaults_; }
    SettingsPane settingsPane() const { return settingsPane_; }
    void setSettingsPane(SettingsPane pane);
    const std::optional<ImageProvider>& pendingKey() const { return pendingKey_; }
    void setPendingKey(const std::optional<ImageProvider>& provider);
    bool background() const { return options_.launch.background; }
    // Whether the key broker start was asked for (it waits for the login environment).
    bool keyBrokerStarting() const { return keyBrokerStarting_; }

signals:
    void projectChanged();
    void errorChanged();
    void recentsChanged();
    void settingsPaneChanged();
    void pendingKeyChanged();
    // The settings window should come forward on `settingsPane`.
    void settingsRequested();
    // A chat of some project started or ended its work: what quitting would lose may differ.
    void workChanged();

private:
    QObject* projectObject() const { return project_; }
    QString errorText() const { return QString::fromStdString(error_.value_or(std::string())); }
    QStringList recentList() const;
    QStringList otherRecentList() const;
    QString settingsPaneText() const;
    void setSettingsPaneText(const QString& raw);
    QString pendingKeyText() const;
    void setPendingKeyText(const QString& raw);
    QObject* gitIgnoreObject() const;
    QObject* launchNoticeObject() { return &launchNotice_; }
    QObject* dockObject() const;
    QObject* imagesObject() const;
    QObject* toolsObject() const { return tools_->object(); }
    QObject* requirementsObject() const { return requirements_->object(); }
    QObject* onboardingObject() const { return onboarding_->object(); }
    QObject* skillsObject() const;
    QObject* folderTrustObject() const { return folderTrust_.get(); }

    void setError(const std::optional<std::string>& error);
    // What stands at the launch's folder when that is no folder (nothing is opened then).
    std::optional<std::string> openLaunchProject();
    void storeRecents();
    void dropDrainedHubs();
    // The projects whose renders a quit touches, each with the process ids of our agents there.
    std::vector<QuitRenders::Project> renderProjects() const;
    void startKeyBroker();
    CLILocator& locator() const;
    LingeringHosts& lingering() const;
    Environment environment() const;

    Options options_;
    QPointer<ProjectModel> project_;
    std::optional<std::string> error_;
    RecentProjects recents_;
    std::unique_ptr<GitIgnoreOffer> gitIgnore_;
    LaunchNotice launchNotice_;
    std::map<std::filesystem::path, ConversationHub*> hubs_;
    QSettings& defaults_;
    std::unique_ptr<SkillChoice> skills_;
    std::unique_ptr<FolderTrust> folderTrust_;
    std::unique_ptr<ToolsPart> tools_;
    std::unique_ptr<DockPreview> dock_;
    SettingsPane settingsPane_ = SettingsPane::general;
    std::optional<ImageProvider> pendingKey_;
    agent::KeyStoreChoice keyStore_;
    std::unique_ptr<agent::KeyBroker> keyBroker_;
    // The login environment the key broker was started with: its image settings keep the custom
    // endpoint's base URL. Shared with the broker's workers.
    struct BrokerEnvironment {
        std::mutex mutex;
        std::optional<Environment> environment;
    };
    std::shared_ptr<BrokerEnvironment> brokerEnvironment_ = std::make_shared<BrokerEnvironment>();
    std::unique_ptr<ImageModelChoiceModel> images_;
    std::unique_ptr<RequirementsPart> requirements_;
    std::unique_ptr<OnboardingPart> onboarding_;
    bool keyBrokerStarting_ = false;
    bool started_ = false;
    bool terminated_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace korvanta::app
