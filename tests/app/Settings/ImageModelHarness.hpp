/*
 * Runs the real application model against scripted substitutes, all kept in one test folder, so a
 * GUI test can drive the page from stored key to drawn row. The constructor writes the scripts,
 * files and keys first, then builds and starts the model on top of them. openSettings() comes
 * after that and hands the model to QML. Requests the model makes come back to answer(), which
 * decides from the path and the bearer header. Tests steer it through failListing and look at
 * listRequests, opened, the key store and image.json for the results.
 */
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>

#include "LoopbackServer.hpp"
#include "TestSupport.hpp"
#include "agent/Keys/FileKeyStore.hpp"
#include "app/App/AppModel.hpp"
#include "app/App/LinkOpener.hpp"
#include "app/App/QuitFlow.hpp"
#include "app/App/WindowRegistry.hpp"
#include "app/Hosts/CLILocator.hpp"
#include "app/Hosts/LingeringHosts.hpp"
#include "app/Banners/BannerTypes.hpp"
#include "app/Look/Look.hpp"
#include "app/Settings/SettingsTypes.hpp"
#include "tests/app/Banners/RealModels.hpp"

namespace korvanta::test {

// Types `text` into the window's focused item, one key at a time.
inline void typeText(QWindow* window, const char* text) {
    // Goes byte by byte, so the text has to be ASCII; a multi-byte UTF-8 character would be split
    // into several keys.
    for (const char* at = text; *at != '\0'; ++at) {
        QTest::keyClick(window, *at);
    }
}

// The settings window on its Image Model page over the application's real model: its image-model
// choice with image.json and a key file in a folder of their own, the real tools and requirements
// models with a scripted Codex signed in with ChatGPT, and a loopback server standing in for
// OpenAI and OpenRouter. Keys holding "good" work; OpenRouter lists 16 models of four makers
// (its listing fails while `failListing` is set).
class ImageModelHarness {
public:
    // `login`: more variables the login shell exports.
    explicit ImageModelHarness(const std::filesystem::path& dir, const std::string& imageJSON = {},
                               const std::vector<std::pair<ImageProvider, std::string>>& keys = {},
                               const std::vector<std::pair<std::string, std::string>>& login = {})
        : dir_(dir), real_(dir / "real"),
          server_([this](const LoopbackServer::Request& request) { return answer(request); }) {
        namespace fs = std::filesystem;
        // Creates missing parents too, so a test may pass a folder that does not exist yet.
        fs::create_directories(dir_ / "home");
        // The script looks at its first argument only, so any call beginning with "login" reports
        // a signed-in account. Other arguments print nothing and still exit with 0.
        writeScript(dir_ / "real" / "agents" / "codex",
                    "#!/bin/sh\ncase \"$1\" in\n--version) echo 'codex-cli 0.177.0' ;;\n"
                    "login) echo 'Logged in using ChatGPT' ;;\nesac\n");
        // The login shell: image.json and the key socket live in the folder, never in a real home.
        std::string exports;
        // Values go between single quotes in the shell script, so a value must not contain a
        // single quote itself.
        for (const auto& [name, value] : login) {
            exports += "export " + name + "='" + value + "'\n";
        }
        // The empty loop leaves the final argument in $last, which is run as the command whatever
        // flags come before it. The extra exports follow the two fixed ones, so a `login` pair of
        // the same name wins.
        writeFile(dir_ / "shell", "#!/bin/sh\nfor last; do :; done\nKORVANTA_CONFIG_DIR=\"" + (dir_ / "config").string() +
                                      "\"\nKORVANTA_KEY_SOCKET=\"" + (dir_ / "keys.sock").string() +
                                      "\"\nexport KORVANTA_CONFIG_DIR KORVANTA_KEY_SOCKET\n" + exports +
                                      "exec /bin/sh -c \"$last\"\n");
        fs::permissions(dir_ / "shell", fs::perms::owner_all);
        // With no text given, no file is written, and the model starts without an image.json.
        if (!imageJSON.empty()) {
            writeFile(dir_ / "config" / "image.json", imageJSON);
        }
        // The model gets this same store object below, so store() shows a test what the
        // application saved. Keys passed in are on file before the model exists.
        store_ = std::make_shared<agent::FileKeyStore>(keyFile());
        for (const auto& [provider, key] : keys) {
            store_->save(key, provider);
        }
        locator_ = std::make_unique<app::CLILocator>(app::CLILocator::Options{
            {{"SHELL", (dir_ / "shell").string()}, {"HOME", (dir_ / "home").string()}}, dir_ / "home", 10});
        settings_ = std::make_unique<QSettings>(QString::fromStdString((dir_ / "settings.ini").string()),
                                                QSettings::IniFormat);
        // Both flags are stored before the model is built, so it finds them set from its first
        // read.
        settings_->setValue("onboardingDone", true);
        settings_->setValue("requirementsSeen", true);
        app::AppModel::Options options;
        options.environment =
            Environment{{"HOME", (dir_ / "home").string()}, {"XDG_DATA_HOME", (dir_ / "data").string()}};
        options.keyStore = agent::KeyStoreChoice{agent::KeyStoreChoice::Kind::file, store_, keyFile()};
        // The locator and the lingering hosts are passed as plain pointers and stay owned here, so
        // both have to outlive the model.
        options.locator = locator_.get();
        options.lingering = &lingering_;
        real_.adjust(options);
        // Set after adjust(), so the loopback addresses stand whatever adjust() puts in the
        // options. Both providers share one server, and answer() tells them apart by the path
        // prefix.
        options.imageServices = ImageServiceRoots{server_.url("/openai/v1"), server_.url("/api/v1")};
        model_ = std::make_unique<app::AppModel>(*settings_, std::move(options));
        // The background work (requirement checks, key broker, the models' reload) as the
        // application starts it once its window is up.
        model_->start();
        links_ = std::make_unique<app::LinkOpener>([] { return std::optional<std::string>("0.8.9"); },
                                                   [this](const QUrl& url) { opened.push_back(url); });
    }

    // The window goes first because its QML holds plain pointers to the model, the links and the
    // registry. The model is then terminated before it is destroyed, and the lingering hosts,
    // which it points to, are ended last.
    ~ImageModelHarness() {
        windows_.reset();
        model_->terminate();
        model_.reset();
        lingering_.endAll();
    }

    // The settings window on the Image Model page.
    QQuickWindow* openSettings() {
        app::Look::install(engine_);
        app::SettingsTypes::install();
        // The link notice's address field.
        app::BannerTypes::registerTypes();
        windows_ = std::make_unique<app::WindowRegistry>(engine_);
        // Connected before open(), so QML errors reach the test's output and not just a missing
        // window.
        QObject::connect(windows_.get(), &app::WindowRegistry::loadFailed, [](const QString& id, const QString& errors) {
            std::fprintf(stderr, "the %s window did not load: %s\n", qPrintable(id), qPrintable(errors));
        });
        // The updater is passed as null so that the name is still defined for the window's QML.
        windows_->define("settings", QUrl("qrc:/qt/qml/Korvanta/App/SettingsWindow.qml"),
                         {{"app", QVariant::fromValue<QObject*>(model_.get())},
                          {"registry", QVariant::fromValue<QObject*>(windows_.get())},
                          {"links", QVariant::fromValue<QObject*>(links_.get())},
                          {"updater", QVariant::fromValue<QObject*>(nullptr)}});
        // Chosen before the window opens, so it comes up on this page and needs no click in the
        // sidebar.
        model_->setProperty("settingsPane", QStringLiteral("imageModel"));
        return windows_->open("settings");
    }

    app::AppModel& model() { return *model_; }
    agent::FileKeyStore& store() { return *store_; }
    std::filesystem::path imageJSON() const { return dir_ / "config" / "image.json"; }
    std::filesystem::path keyFile() const { return dir_ / "data" / "keys.json"; }

    // Read anew for each listing request, so a change counts from the next request on. It is
    // declared before server_, as is listRequests, so both exist before answer() can be called.
    std::atomic<bool> failListing{false};
    // How many times OpenRouter's model list was asked for.
    std::atomic<int> listRequests{0};
    std::vector<QUrl> opened;

    // The order fixes the model ids: m0 to m3 are Google's, m4 to m7 Black Forest Labs', m8 to m11
    // OpenAI's and m12 to m15 ByteDance Seed's. Tests rely on ids such as m5 and m11, so
    // reordering breaks them.
    static const std::vector<std::string>& makers() {
        static const std::vector<std::string> names = {"Google", "Black Forest Labs", "OpenAI", "ByteDance Seed"};
        return names;
    }

private:
    LoopbackServer::Response answer(const LoopbackServer::Request& request) {
        auto bearer = request.headers.find("authorization");
        // A request without the header counts as a bad key.
        const bool good = bearer != request.headers.end() && bearer->second.find("good") != std::string::npos;
        if (request.path == "/openai/v1/models" || request.path == "/api/v1/key") {
            return good ? LoopbackServer::Response{200, {}, "{}"}
                        : LoopbackServer::Response{401, {}, R"({"error":{"message":"bad key"}})"};
        }
        if (request.path == "/api/v1/images/models") {
            // Counted before the failure check, so failed listings are included. The key is not
            // looked at here.
            ++listRequests;
            if (failListing.load()) {
                return LoopbackServer::Response{502, {}, "bad gateway"};
            }
            std::string listing = R"({"data":[)";
            int n = 0;
            for (const auto& maker : makers()) {
                for (int i = 1; i <= 4; ++i) {
                    const std::string slug = "m" + std::to_string(n);
                    // Every third model offers a transparent background: m0, m3, m6, m9, m12 and
                    // m15.
                    const std::string transparent = n % 3 == 0 ? R"(,"supported_parameters":{"background":{"type":"enum","values":["transparent"]}})" : "";
                    // n moves on here, after the id and the background were made from its old
                    // value. It runs on across makers while i starts again, so m5 is "Black Forest
                    // Labs: Image 2 Pro". The comma is left out before m0 only.
                    listing += std::string(n++ > 0 ? "," : "") + R"({"id":")" + slug + R"(","name":")" + maker +
                               ": Image " + std::to_string(i) + (i == 2 ? " Pro" : "") +
                               R"(","architecture":{"input_modalities":["image","text"]})" + transparent + "}";
                }
            }
            return LoopbackServer::Response{200, {}, listing + "]}"};
        }
        // Each model gets the same prices. The two output prices differ so that the page has a
        // range to show, $0.04 to $0.08, and the input price must stay out of it.
        if (request.path.rfind("/api/v1/images/models/", 0) == 0) {
            return LoopbackServer::Response{
                200, {},
                R"({"data":{"endpoints":[{"pricing":[{"billable":"output_image","unit":"image","cost_usd":0.04},)"
                R"({"billable":"output_image","unit":"image","cost_usd":0.08},{"billable":"input_image","unit":"image","cost_usd":0.01}]}]}})"};
        }
        return LoopbackServer::Response{404, {}, ""};
    }

    std::filesystem::path dir_;
    RealModels real_;
    LoopbackServer server_;
    std::shared_ptr<agent::FileKeyStore> store_;
    std::unique_ptr<app::CLILocator> locator_;
    app::LingeringHosts lingering_;
    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<app::AppModel> model_;
    std::unique_ptr<app::LinkOpener> links_;
    // Declared after the model and before the registry, which keeps a reference to it, so members
    // are destroyed in the order registry, engine, model.
    QQmlEngine engine_;
    std::unique_ptr<app::WindowRegistry> windows_;
};

} // namespace korvanta::test
