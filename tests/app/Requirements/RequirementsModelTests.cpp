#include "app/Requirements/RequirementsModel.hpp"

#include <atomic>

#include <unistd.h>

#include <QSettings>
#include <gtest/gtest.h>

#include "../Support/EventLoop.hpp"
#include "../Tools/ToolStandIn.hpp"
#include "LocalBinAgents.hpp"
#include "TestSupport.hpp"
#include "agent/Keys/FileKeyStore.hpp"
#include "app/Hosts/CLILocator.hpp"
#include "app/Settings/ImageModelChoiceModel.hpp"
#include "app/Tools/KorvantaTools.hpp"
#include "app/Tools/ToolsModel.hpp"
#include "core/Generator/ImageSettings.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using agent::ClaudeAuth;
using agent::ClaudeProbe;
using agent::CodexLogin;
using agent::CodexProbe;
using agent::ImageChoiceProbe;
using test::waitUntil;
using test::writeScript;

// Scripted claude and codex on a temporary PATH, a tools model that was never started, private
// settings, and counters of what the model asked for.
struct Fixture {
    test::AppFixture app;
    test::TempDir dir;
    test::ScopedEnv homeVariable{"HOME", dir.path().c_str()};
    KorvantaTools runner;
    std::unique_ptr<ToolsModel> tools;
    QSettings settings{QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat};
    ImageChoiceProbe image = ImageChoiceProbe::chosen(ImageProvider::codex, true, std::nullopt);
    std::atomic<int> resolves{0}, forcedResolves{0};
    std::atomic<bool> hold{false};

    Fixture() {
        writeScript(dir / "bin" / "claude", "#!/bin/sh\ncase \"$1\" in\n--version) echo 2.1.50 ;;\n"
                                            "auth) echo '{\"loggedIn\": true}' ;;\nesac\n");
        writeScript(dir / "bin" / "codex", "#!/bin/sh\ncase \"$1\" in\n--version) echo 'codex-cli 0.170.0' ;;\n"
                                           "login) echo 'Logged in using ChatGPT' ;;\nesac\n");
        ToolsModel::Options options;
        options.loginEnvironment = [env = environment()] { return env; };
        options.tools = &runner;
        options.payload = dir / "no-payload";
        tools = std::make_unique<ToolsModel>(options);
    }
    Environment environment() const {
        return {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}, {"HOME", dir.path().string()},
                {"SHELL", "/bin/bash"}};
    }
    RequirementsModel::Options options(bool background = false) {
        RequirementsModel::Options options;
        options.resolveClaude = [this](bool force) -> std::optional<CLIInstall> {
            ++resolves;
            forcedResolves += force ? 1 : 0;
            while (hold) {
                std::this_thread::sleep_for(1ms);
            }
            auto claude = dir / "bin" / "claude";
            if (!fs::exists(claude)) {
                return std::nullopt;
            }
            return CLIInstall{claude, environment()};
        };
        options.resolveCodex = [this]() -> std::optional<CLIInstall> {
            auto codex = dir / "bin" / "codex";
            if (!fs::exists(codex)) {
                return std::nullopt;
            }
            return CLIInstall{codex, environment()};
        };
        options.loginEnvironment = [this] { return environment(); };
        options.locateRenderer = [](const Environment&, const std::optional<fs::path>&) -> std::optional<fs::path> {
            return std::nullopt;
        };
        options.image = [this] { return std::optional(image); };
        options.background = background;
        options.scenario = false;
        options.fakeFlags = std::set<std::string>{};
        options.home = dir.path().string();
        options.probeTimeout = 10;
        return options;
    }
};

TEST(RequirementsModel, TheLaunchSheetRule) {
    struct Case {
        std::string name;
        bool seenBefore;
        bool keyMissing;
        bool holds;
        bool background;
        bool shown;
        bool seenAfter;
    };
    for (const auto& c : std::vector<Case>{
             {"first launch, all there", false, false, false, false, true, true},
             {"later launch, all there", true, false, false, false, false, true},
             {"later launch, something required missing", true, true, false, false, true, true},
             {"onboarding holds the sheet", false, true, true, false, false, true},
             {"background launch", false, true, false, true, false, false},
         }) {
        Fixture f;
        if (c.seenBefore) {
            f.settings.setValue(RequirementsModel::seenKey, true);
        }
        if (c.keyMissing) {
            f.image = ImageChoiceProbe::chosen(ImageProvider::openai, false, "gpt-image-1");
        }
        RequirementsModel model(*f.tools, nullptr, f.settings, f.options(c.background));
        EXPECT_EQ(RequirementsModel::current(), &model);
        model.holdsLaunchSheet = c.holds;
        bool checked = false;
        QObject::connect(&model, &RequirementsModel::checked, [&] { checked = true; });
        model.start();
        EXPECT_TRUE(model.checking()) << c.name;
        ASSERT_TRUE(waitUntil([&] { return checked; })) << c.name;
        EXPECT_FALSE(model.checking());
        EXPECT_EQ(model.shown(), c.shown) << c.name;
        EXPECT_EQ(f.settings.value(RequirementsModel::seenKey).toBool(), c.seenAfter) << c.name;
        EXPECT_EQ(model.probes().claude, ClaudeProbe::installed((f.dir / "bin" / "claude").string(), true,
                                                                ClaudeAuth::signedIn(std::nullopt, std::nullopt)));
        EXPECT_EQ(model.probes().codex.login, CodexLogin::chatGPT);
        EXPECT_EQ(model.report().missingRequired(), c.keyMissing) << c.name;
        model.start();
        EXPECT_FALSE(model.checking()) << "a second start does nothing";
    }

    // A performance scenario: nothing at all.
    Fixture f;
    auto options = f.options(true);
    options.scenario = true;
    RequirementsModel model(*f.tools, nullptr, f.settings, options);
    model.start();
    EXPECT_FALSE(model.checking());
    EXPECT_EQ(f.resolves, 0);
    EXPECT_FALSE(f.settings.contains(RequirementsModel::seenKey));
}

TEST(RequirementsModel, AReleasedLaunchSheetShowsWhenSomethingRequiredIsMissing) {
    struct Case {
        std::string name;
        bool keyMissing;
        bool releaseBeforeTheCheckEnds;
        bool shown;
    };
    for (const auto& c : std::vector<Case>{
             {"released after the check, something missing", true, false, true},
             {"released after the check, all there", false, false, false},
             {"released while checking, something missing", true, true, true},
             {"released while checking, all there (seen now)", false, true, true},
         }) {
        Fixture f;
        if (c.keyMissing) {
            f.image = ImageChoiceProbe::chosen(ImageProvider::openai, false, "gpt-image-1");
        }
        RequirementsModel model(*f.tools, nullptr, f.settings, f.options(false));
        model.holdsLaunchSheet = true;
        bool checked = false;
        QObject::connect(&model, &RequirementsModel::checked, [&] { checked = true; });
        model.start();
        if (c.releaseBeforeTheCheckEnds) {
            model.releaseLaunchSheet();
        }
        ASSERT_TRUE(waitUntil([&] { return checked; })) << c.name;
        if (c.releaseBeforeTheCheckEnds) {
            // The launch rule applies as if nothing had held it.
            EXPECT_EQ(model.shown(), c.shown) << c.name;
            continue;
        }
        EXPECT_FALSE(model.shown()) << c.name << ": held while the walkthrough shows";
        model.releaseLaunchSheet();
        EXPECT_EQ(model.shown(), c.shown) << c.name;
        model.setShown(false);
        model.releaseLaunchSheet();
        EXPECT_FALSE(model.shown()) << c.name << ": released once";
    }
}

TEST(RequirementsModel, OneCheckAtATime) {
    Fixture f;
    f.hold = true;
    RequirementsModel model(*f.tools, nullptr, f.settings, f.options());
    int checks = 0;
    QObject::connect(&model, &RequirementsModel::checked, [&] { ++checks; });
    model.refresh();
    ASSERT_TRUE(waitUntil([&] { return f.resolves == 1; }));
    model.show();
    model.checkAgain();
    model.activated();
    EXPECT_TRUE(model.shown());
    EXPECT_EQ(model.report().claude.kind, ClaudeProbe::Kind::checking);
    EXPECT_FALSE(model.found(agent::Harness::codex)) << "nothing is found while checking";
    f.hold = false;
    ASSERT_TRUE(waitUntil([&] { return checks == 1; }));
    test::pump(100);
    EXPECT_EQ(f.resolves, 1);
    EXPECT_EQ(f.forcedResolves, 0) << "Check Again during a check does nothing";
    EXPECT_EQ(checks, 1);

    // A forced check asks the locator anew.
    model.checkAgain();
    ASSERT_TRUE(waitUntil([&] { return checks == 2; }));
    EXPECT_EQ(f.forcedResolves, 1);
}

// A chat's "Look Again" found claude after the last check: opening the sheet (from any command)
// checks again with that lookup, the agents' rows saying "Checking" meanwhile rather than the old
// "Not installed". A sheet whose report is newer than every lookup checks nothing.
TEST(RequirementsModel, OpeningTheSheetChecksWhenALookupIsNewerThanItsReport) {
    Fixture f;
    std::atomic<std::uint64_t> lookups{1};
    auto options = f.options();
    options.lookups = [&] { return lookups.load(); };
    fs::rename(f.dir / "bin" / "claude", f.dir / "claude.away");
    RequirementsModel model(*f.tools, nullptr, f.settings, options);
    int checks = 0;
    QObject::connect(&model, &RequirementsModel::checked, [&] { ++checks; });
    model.refresh();
    ASSERT_TRUE(waitUntil([&] { return checks == 1; }));
    EXPECT_EQ(model.probes().claude.kind, ClaudeProbe::Kind::notInstalled);
    EXPECT_FALSE(model.stale());
    model.setShown(true);
    EXPECT_FALSE(model.checking()) << "nothing newer to read";
    model.setShown(false);

    // The chat looked again, and claude is there now.
    fs::rename(f.dir / "claude.away", f.dir / "bin" / "claude");
    lookups = 2;
    EXPECT_TRUE(model.stale());
    model.setShown(true);
    EXPECT_TRUE(model.checking());
    EXPECT_EQ(model.report().claude.kind, ClaudeProbe::Kind::checking) << "the old answer is not shown";
    EXPECT_EQ(model.report().codex.kind, CodexProbe::Kind::checking);
    ASSERT_TRUE(waitUntil([&] { return checks == 2; }));
    EXPECT_EQ(model.probes().claude.kind, ClaudeProbe::Kind::installed);
    EXPECT_EQ(f.forcedResolves, 0) << "the chat's lookup is read, none is forced";
    EXPECT_FALSE(model.stale());
    model.setShown(false);
    model.setShown(true);
    EXPECT_FALSE(model.checking());
}

TEST(RequirementsModel, ActivationChecksOnlyWhileSomethingRequiredIsMissing) {
    Fixture f;
    RequirementsModel model(*f.tools, nullptr, f.settings, f.options());
    int checks = 0;
    QObject::connect(&model, &RequirementsModel::checked, [&] { ++checks; });
    model.refresh();
    ASSERT_TRUE(waitUntil([&] { return checks == 1; }));
    model.activated();
    EXPECT_FALSE(model.checking()) << "everything required is there";

    f.image = ImageChoiceProbe::chosen(ImageProvider::openai, true, std::nullopt);
    ASSERT_TRUE(model.report().missingRequired());
    model.activated();
    EXPECT_TRUE(model.checking());
    ASSERT_TRUE(waitUntil([&] { return checks == 2; }));
    EXPECT_FALSE(model.shown()) << "activation never presents the sheet";
}

TEST(RequirementsModel, FoundAndPretendedStates) {
    struct Case {
        std::string name;
        std::string codexVersion; // empty: the version command prints nothing
        std::set<std::string> flags;
        bool claude, codex;
    };
    for (const auto& c : std::vector<Case>{
             {"both", "codex-cli 0.170.0", {}, true, true},
             {"old codex", "codex-cli 0.150.1", {}, true, false},
             {"codex without a version", "", {}, true, true},
             {"no-claude", "codex-cli 0.170.0", {"no-claude"}, false, true},
             {"old-codex", "codex-cli 0.170.0", {"old-codex"}, true, false},
             {"no-codex", "codex-cli 0.170.0", {"no-codex", "old-codex"}, true, false},
         }) {
        Fixture f;
        writeScript(f.dir / "bin" / "codex", "#!/bin/sh\ncase \"$1\" in\n--version) echo '" + c.codexVersion +
                                                 "' ;;\nlogin) echo 'Logged in using ChatGPT' ;;\nesac\n");
        auto options = f.options();
        options.fakeFlags = c.flags;
        RequirementsModel model(*f.tools, nullptr, f.settings, options);
        bool checked = false;
        QObject::connect(&model, &RequirementsModel::checked, [&] { checked = true; });
        model.refresh();
        ASSERT_TRUE(waitUntil([&] { return checked; })) << c.name;
        EXPECT_EQ(model.found(agent::Harness::claude), c.claude) << c.name;
        EXPECT_EQ(model.found(agent::Harness::codex), c.codex) << c.name;
        if (c.flags.count("no-codex") != 0) {
            EXPECT_EQ(model.probes().codex, CodexProbe::notInstalled(true, true));
        }
        if (c.flags.count("old-codex") != 0 && c.flags.count("no-codex") == 0) {
            EXPECT_EQ(model.probes().codex.version, (std::vector<int>{0, 150, 0}));
        }
    }
}

// The agents only a terminal's exported PATH has (the login shell's profile never sets it up):
// the checklist finds them through the locator and says where.
TEST(RequirementsModel, ToolsOnlyTheApplicationsPathHasAreFoundAndPlaced) {
    Fixture f;
    writeScript(f.dir / "login-shell", "#!/bin/sh\nfor last; do :; done\nPATH=/usr/bin:/bin\nexport PATH\n"
                                       "exec /bin/sh -c \"$last\"\n");
    CLILocator locator(CLILocator::Options{{{"SHELL", (f.dir / "login-shell").string()},
                                            {"HOME", f.dir.path().string()},
                                            {"PATH", (f.dir / "bin").string() + ":/usr/bin:/bin"}},
                                           f.dir / "home",
                                           10});
    auto options = f.options();
    options.resolveClaude = [locator](bool force) { return locator.resolve(agent::Harness::claude, force); };
    options.resolveCodex = [locator] { return locator.resolve(agent::Harness::codex); };
    options.loginEnvironment = [locator] { return locator.environment(); };
    options.searchPaths = [locator] { return locator.current(false).get().searchPaths; };
    RequirementsModel model(*f.tools, nullptr, f.settings, options);
    bool checked = false;
    QObject::connect(&model, &RequirementsModel::checked, [&] { checked = true; });
    model.refresh();
    ASSERT_TRUE(waitUntil([&] { return checked; }));
    EXPECT_TRUE(model.found(agent::Harness::claude));
    EXPECT_TRUE(model.found(agent::Harness::codex));
    const auto report = model.report();
    for (auto requirement : {agent::Requirement::claude, agent::Requirement::codex}) {
        auto detail = report.check(requirement).detail.value_or("");
        EXPECT_NE(detail.find("on the PATH Korvanta was started with."), std::string::npos) << detail;
    }
}

TEST(RequirementsModel, AHangingClaudeEndsUnknownAndTheCheckEnds) {
    Fixture f;
    writeScript(f.dir / "bin" / "claude", "#!/bin/sh\ntrap '' TERM\nsleep 60\n");
    auto options = f.options();
    options.probeTimeout = 0.3;
    RequirementsModel model(*f.tools, nullptr, f.settings, options);
    bool checked = false;
    QObject::connect(&model, &RequirementsModel::checked, [&] { checked = true; });
    model.refresh();
    ASSERT_TRUE(waitUntil([&] { return checked; }));
    EXPECT_FALSE(model.checking());
    EXPECT_EQ(model.probes().claude.auth, ClaudeAuth::unknown());
    EXPECT_EQ(model.report().check(agent::Requirement::claude).state, agent::RequirementCheck::State::notice);
}

TEST(RequirementsModel, TheToolsPartFollowsTheToolsModel) {
    Fixture f;
    RequirementsModel model(*f.tools, nullptr, f.settings, f.options());
    EXPECT_EQ(model.report().tools, agent::ToolsProbe::checking()) << "locating";
    int changes = 0;
    QObject::connect(&model, &RequirementsModel::reportChanged, [&] { ++changes; });

    writeScript(f.dir / "bin" / "korvanta", test::toolScript(f.dir.path(), "0.8.5"));
    f.tools->start();
    ASSERT_TRUE(waitUntil([&] { return f.tools->status().kind == ToolsModel::Status::Kind::ready; }));
    EXPECT_GT(changes, 0);
    EXPECT_EQ(model.report().tools, agent::ToolsProbe::tooOld("0.8.5", "0.8.6"));
    EXPECT_EQ(test::calls(f.dir.path()), "version\n") << "no skill step below 0.8.6";

    writeScript(f.dir / "bin" / "korvanta", test::toolScript(f.dir.path(), "0.8.6"));
    f.tools->lookAgain();
    ASSERT_TRUE(waitUntil([&] { return model.report().tools.kind == agent::ToolsProbe::Kind::ready; }));
    EXPECT_EQ(model.report().tools, agent::ToolsProbe::ready((f.dir / "bin" / "korvanta").string(), "0.8.6", true));
    // The sheet's rows carry the texts and fixes.
    auto rows = model.rows();
    ASSERT_EQ(rows.size(), 5);
    auto toolsRow = rows[1].toMap();
    EXPECT_EQ(toolsRow["id"].toString(), "tools");
    EXPECT_EQ(toolsRow["title"].toString(), "Korvanta tools");
    EXPECT_EQ(toolsRow["label"].toString(), "Ready");
    EXPECT_EQ(toolsRow["detail"].toString(), "korvanta 0.8.6 at ~/bin/korvanta.");
    EXPECT_TRUE(toolsRow["required"].toBool());
}

// The image row says what image.json chooses at each check: a file written or changed while the
// application runs (a hand edit, or korvanta's) is read again by Check Again and by the
// walkthrough's refresh, never shown as the choice read at launch.
TEST(RequirementsModel, EachCheckReadsImageJSONAgain) {
    Fixture f;
    fs::remove(f.dir / "bin" / "codex");
    const fs::path config = f.dir / "config";
    agent::ImageModelChoice::Dependencies deps;
    deps.keys = std::make_shared<agent::FileKeyStore>(f.dir / "keys.json");
    deps.environment = [config](std::function<void(Environment)> reply) {
        reply(Environment{{"KORVANTA_CONFIG_DIR", config.string()}});
    };
    ImageModelChoiceModel images(std::move(deps), agent::KeyStoreChoice::Kind::file);
    auto options = f.options();
    options.image = {};
    RequirementsModel model(*f.tools, &images, f.settings, options);
    const auto imageRow = [&] {
        for (const QVariant& row : model.rows()) {
            if (row.toMap()["id"].toString() == "imageModel") {
                return row.toMap();
            }
        }
        return QVariantMap{};
    };
    int checks = 0;
    QObject::connect(&model, &RequirementsModel::checked, [&] { ++checks; });

    // No image.json: Codex draws, and it is not there.
    model.checkAgain();
    ASSERT_TRUE(waitUntil([&] { return checks == 1; }));
    EXPECT_EQ(imageRow()["label"].toString(), "Codex can't draw");

    // image.json chooses the custom endpoint now.
    ImageSettings custom;
    custom.provider = ImageProvider::custom;
    custom.baseURL = "https://images.example/v1";
    custom.save({{"KORVANTA_CONFIG_DIR", config.string()}});
    model.checkAgain();
    ASSERT_TRUE(waitUntil([&] { return checks == 2; }));
    EXPECT_FALSE(model.checking());
    EXPECT_EQ(imageRow()["label"].toString(), "Custom");
    EXPECT_TRUE(imageRow()["detail"].toString().contains("image.json")) << imageRow()["detail"].toString().toStdString();
    EXPECT_FALSE(imageRow()["detail"].toString().contains("Codex")) << imageRow()["detail"].toString().toStdString();

    // Removed again: back to Codex, on the walkthrough's refresh too.
    fs::remove(config / "image.json");
    model.refresh();
    ASSERT_TRUE(waitUntil([&] { return checks == 3; }));
    EXPECT_EQ(imageRow()["label"].toString(), "Codex can't draw");

    // The sheet opened (Help ▸ Check Requirements…) reads it again too, with no check due.
    custom.save({{"KORVANTA_CONFIG_DIR", config.string()}});
    model.setShown(true);
    EXPECT_TRUE(waitUntil([&] { return imageRow()["label"].toString() == "Custom"; }))
        << imageRow()["label"].toString().toStdString();
}

// Codex installed as `npm install --prefix ~/.local @openai/codex` lays it out (the packages in
// ~/.local/node_modules, npm's shim ~/.local/node_modules/.bin/codex a relative link to the
// package's bin/codex.js, which runs the platform package's binary through node), with a link to
// that shim in ~/.local/bin, and Claude Code's binary linked in ~/.local/bin too; neither is on
// any PATH. Both are found, and stay found after Check Again.
TEST(RealCodexLocalInstall, CodexLinkedIntoLocalBinFromAnNpmPrefixInstallIsFound) {
    const fs::path agents = test::agentsFolder();
    ASSERT_EQ(::access((agents / "node_modules/.bin/codex").c_str(), X_OK), 0)
        << "The real-agent tests need the pinned codex in build/agents (or $KORVANTA_AGENTS_DIR): run scripts/setup.";
    Fixture f;
    fs::remove(f.dir / "bin" / "codex");
    fs::remove(f.dir / "bin" / "claude");
    const fs::path home = f.dir / "home";
    const fs::path local = home / ".local";
    test::layOutLocalBinAgents(agents, home);

    // A login shell whose PATH holds neither; the application was started with the same PATH.
    writeScript(f.dir / "login-shell", "#!/bin/sh\nfor last; do :; done\nPATH=/usr/bin:/bin\nexport PATH\n"
                                       "exec /bin/sh -c \"$last\"\n");
    CLILocator locator(CLILocator::Options{{{"SHELL", (f.dir / "login-shell").string()},
                                            {"HOME", home.string()},
                                            {"PATH", "/usr/bin:/bin"}},
                                           home,
                                           10});
    auto codex = locator.resolve(agent::Harness::codex);
    ASSERT_TRUE(codex.has_value());
    EXPECT_EQ(codex->executable, local / "bin/codex");
    EXPECT_EQ(locator.codexVersion(*codex), (std::vector<int>{0, 177, 3})) << "what a chat reads before it starts";

    auto options = f.options();
    options.resolveClaude = [locator](bool force) { return locator.resolve(agent::Harness::claude, force); };
    options.resolveCodex = [locator] { return locator.resolve(agent::Harness::codex); };
    options.loginEnvironment = [locator] { return locator.environment(); };
    options.searchPaths = [locator] { return locator.current(false).get().searchPaths; };
    options.home = home.string();
    RequirementsModel model(*f.tools, nullptr, f.settings, options);
    int checks = 0;
    QObject::connect(&model, &RequirementsModel::checked, [&] { ++checks; });
    for (const char* when : {"first check", "Check Again"}) {
        const int before = checks;
        if (before == 0) {
            model.refresh();
        } else {
            model.checkAgain();
        }
        ASSERT_TRUE(waitUntil([&] { return checks > before; }, 60000)) << when;
        EXPECT_TRUE(model.found(agent::Harness::claude)) << when;
        EXPECT_TRUE(model.found(agent::Harness::codex)) << when;
        const CodexProbe& probe = model.probes().codex;
        EXPECT_EQ(probe.kind, CodexProbe::Kind::installed) << when;
        EXPECT_EQ(probe.path, (local / "bin/codex").string()) << when;
        EXPECT_EQ(probe.version, (std::vector<int>{0, 177, 3})) << when;
        EXPECT_EQ(probe.login, CodexLogin::signedOut) << when;
        EXPECT_EQ(probe.resolved, fs::canonical(local / "node_modules/@openai/codex/bin/codex.js").string()) << when;
        EXPECT_FALSE(probe.onPath) << when;
        const auto check = model.report().check(agent::Requirement::codex);
        EXPECT_EQ(check.label, "Not signed in") << when;
        ASSERT_FALSE(check.fixes.empty()) << when;
        EXPECT_EQ(check.fixes.front().text, "~/.local/bin/codex login") << "a terminal without it on PATH runs it so";
    }
}

} // namespace
} // namespace korvanta::app
