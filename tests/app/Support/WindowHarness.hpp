#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QQmlEngine>
#include <QQuickWindow>
#include <QSettings>

#include "TestImages.hpp"
#include "TestSupport.hpp"
#include "agent/Keys/FileKeyStore.hpp"
#include "app/Chat/ChatTypes.hpp"
#include "app/App/AppModel.hpp"
#include "app/App/QuitFlow.hpp"
#include "app/App/WindowRegistry.hpp"
#include "app/Base/LinkNotice.hpp"
#include "app/Hosts/CLILocator.hpp"
#include "app/Hosts/LingeringHosts.hpp"
#include "app/Look/Look.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::test {

// The application model and the real main window in a folder of their own: the home, the data
// folder, the settings file and the login shell all live there; the tools and requirement
// probes are quiet stand-ins. Nothing would be lost at quit, unless `warnAtQuit` asks otherwise.
class WindowHarness {
public:
    class ReadyTools final : public app::ToolsPart {
    public:
        void setReport(std::function<void(const std::string&)>) override {}
        void start() override {}
        std::optional<std::string> toolPath() const override { return "/opt/korvanta/bin/korvanta"; }
        std::optional<std::string> version() const override { return "0.8.9"; }
    };

    // The same tool with its design skill at hand, for a chat that sends turns.
    class SkilledTools final : public app::ToolsPart {
    public:
        void setReport(std::function<void(const std::string&)>) override {}
        void start() override {}
        std::optional<std::string> toolPath() const override { return "/opt/korvanta/bin/korvanta"; }
        std::optional<std::string> version() const override { return "0.8.9"; }
        app::LoadedSkill loadSkill() override { return app::LoadedSkill{app::PromptText{"Adaptive", "Design with care."}}; }
    };

    class QuietRequirements final : public app::RequirementsPart {
    public:
        void setHoldsLaunchSheet(bool) override {}
        void start() override {}
    };

    // `adjust` changes the application model's options before it is made (the real tools or
    // requirements models in place of the stand-ins, say).
    // `walkthroughDone` false: a first launch, which presents the walkthrough.
    explicit WindowHarness(const std::filesystem::path& dir,
                           const std::function<void(app::AppModel::Options&)>& adjust = {},
                           bool walkthroughDone = true)
        : dir_(dir) {
        namespace fs = std::filesystem;
        fs::create_directories(dir_ / "bin");
        fs::create_directories(dir_ / "home");
        writeFile(dir_ / "shell", "#!/bin/sh\nfor last; do :; done\nPATH=\"" + (dir_ / "bin").string() +
                                      "\"\nexport PATH\nexec /bin/sh -c \"$last\"\n");
        fs::permissions(dir_ / "shell", fs::perms::owner_all);
        // The configuration folder named as the home's own: image.json is found there, not in the
        // account's real home (which it is looked for in when the session names none).
        locator_ = std::make_unique<app::CLILocator>(app::CLILocator::Options{
            {{"SHELL", (dir_ / "shell").string()},
             {"HOME", (dir_ / "home").string()},
             {"XDG_CONFIG_HOME", (dir_ / "home" / ".config").string()}},
            dir_ / "home", 10});
        settings_ = std::make_unique<QSettings>(QString::fromStdString((dir_ / "settings.ini").string()),
                                                QSettings::IniFormat);
        // The walkthrough stays out of the way unless asked for.
        if (walkthroughDone) {
            settings_->setValue("onboardingDone", true);
        }
        app::AppModel::Options options;
        options.environment =
            Environment{{"HOME", (dir_ / "home").string()}, {"XDG_DATA_HOME", (dir_ / "data").string()}};
        options.keyStore = agent::KeyStoreChoice{agent::KeyStoreChoice::Kind::file,
                                                 std::make_shared<agent::FileKeyStore>(dir_ / "data/keys.json")};
        options.locator = locator_.get();
        options.lingering = &lingering_;
        options.tools = [] { return std::make_unique<ReadyTools>(); };
        options.requirements = [](app::ToolsPart&, app::ImageModelChoiceModel&, QSettings&) {
            return std::make_unique<QuietRequirements>();
        };
        if (adjust) {
            adjust(options);
        }
        model_ = std::make_unique<app::AppModel>(*settings_, std::move(options));
        model_->start();
        flow_ = std::make_unique<app::QuitFlow>([]() -> std::optional<app::QuitFlow::Warning> { return std::nullopt; },
                                                false);
    }

    ~WindowHarness() {
        windows_.reset();
        model_->terminate();
        model_.reset();
        lingering_.endAll();
    }

    // A project folder with a set of icons, made with the store.
    // Where the application reads image.json.
    std::filesystem::path imageJSON() const { return dir_ / "home" / ".config" / "korvanta" / "image.json"; }

    std::filesystem::path makeProject(const std::string& name, const std::vector<std::string>& slugs) {
        const std::filesystem::path folder = dir_ / name;
        std::filesystem::create_directories(folder);
        ProjectStore store(folder);
        store.create();
        const std::string set = store.readSets().front().id;
        std::int64_t created = 1'700'000'000;
        for (const std::string& slug : slugs) {
            ProjectStore::AddIconArguments arguments;
            arguments.set = set;
            arguments.slug = slug;
            arguments.title = slug;
            arguments.prompt = "a " + slug;
            arguments.by = "claude-code";
            const std::filesystem::path image = dir_ / "renders" / (slug + ".png");
            writeFile(image, picture(slug));
            arguments.image = image;
            arguments.imageInfo = ImageInfo{1024, 1024, false};
            arguments.created = Date(std::chrono::seconds(created++));
            store.addIcon(arguments);
        }
        return folder;
    }

    // A 1024-px opaque render the grid can show (as the records say: no alpha): a plate with a
    // disc, the plate's colour following the name, so the icons of a fixture look different.
    static std::string picture(const std::string& slug) {
        static const std::uint32_t plates[] = {0x2050c0ffu, 0x1f8a5bffu, 0xc0502cffu, 0x6a3fb5ffu, 0x22808cffu};
        std::size_t sum = 0;
        for (const unsigned char c : slug) {
            sum += c;
        }
        const std::uint32_t plate = plates[sum % std::size(plates)];
        test::PNGOptions options;
        options.colorType = 2;
        return test::encodePNG(test::makeBitmap(1024, 1024,
                                                [plate](std::int64_t x, std::int64_t y) {
                                                    const std::int64_t dx = x - 512, dy = y - 512;
                                                    return dx * dx + dy * dy < 260 * 260 ? 0xf2c230ffu : plate;
                                                }),
                               options);
    }

    // From now on the quit flow asks as the application's does: about what the application model
    // says quitting would lose, worked out again as its chats start or end work. Before
    // `openWindow`.
    void warnAtQuit() {
        app::AppModel* model = model_.get();
        flow_ = std::make_unique<app::QuitFlow>(
            [model]() -> std::optional<app::QuitFlow::Warning> {
                const QVariantMap texts = model->quitWarningTexts();
                if (texts.isEmpty()) {
                    return std::nullopt;
                }
                return app::QuitFlow::Warning{texts.value("title").toString(), texts.value("detail").toString()};
            },
            false);
        QObject::connect(model, &app::AppModel::workChanged, flow_.get(), &app::QuitFlow::recheck);
    }

    // Opens the main window; `updater`, when given, is its update checker. The settings window
    // is defined with it (Ctrl+, opens it, as in the application).
    QQuickWindow* openWindow(QObject* updater = nullptr) {
        app::Look::install(engine_);
        app::ChatTypes::install(engine_);
        windows_ = std::make_unique<app::WindowRegistry>(engine_);
        QObject::connect(windows_.get(), &app::WindowRegistry::loadFailed,
                         [](const QString& id, const QString& errors) {
                             std::fprintf(stderr, "the %s window did not load: %s\n", qPrintable(id), qPrintable(errors));
                         });
        windows_->define("main", QUrl("qrc:/qt/qml/Korvanta/App/MainWindow.qml"),
                         {{"app", QVariant::fromValue<QObject*>(model_.get())},
                          {"quitFlow", QVariant::fromValue<QObject*>(flow_.get())},
                          {"registry", QVariant::fromValue<QObject*>(windows_.get())},
                          {"updater", QVariant::fromValue<QObject*>(updater)},
                          {"linkNotice", QVariant::fromValue<QObject*>(&app::LinkNotice::shared())}});
        windows_->define("settings", QUrl("qrc:/qt/qml/Korvanta/App/SettingsWindow.qml"),
                         {{"app", QVariant::fromValue<QObject*>(model_.get())},
                          {"registry", QVariant::fromValue<QObject*>(windows_.get())}});
        return windows_->open("main");
    }

    // Opens the settings window beside the main window (open that first).
    QQuickWindow* openSettings() { return windows_->open("settings"); }

    app::AppModel& model() { return *model_; }
    // The window registry (once `openWindow` made it).
    app::WindowRegistry& registry() { return *windows_; }
    // The window's engine (its import paths may be changed before the window opens).
    QQmlEngine& engine() { return engine_; }
    app::QuitFlow& flow() { return *flow_; }
    QSettings& settings() { return *settings_; }

private:
    std::filesystem::path dir_;
    std::unique_ptr<app::CLILocator> locator_;
    app::LingeringHosts lingering_;
    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<app::AppModel> model_;
    std::unique_ptr<app::QuitFlow> flow_;
    QQmlEngine engine_;
    std::unique_ptr<app::WindowRegistry> windows_;
};

} // namespace korvanta::test
