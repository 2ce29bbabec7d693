#include "app/Tools/ToolsModel.hpp"

#include <atomic>

#include <gtest/gtest.h>

#include "../Support/EventLoop.hpp"
#include "ToolStandIn.hpp"
#include "TestSupport.hpp"
#include "app/Tools/KorvantaTools.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = ToolsModel::Status::Kind;
using test::calls;
using test::waitUntil;
using test::writeScript;

// A temporary home with a scripted korvanta payload whose self-install lays out a standalone
// 0.8.9 under ~/.local, a login environment with <home>/bin on PATH, and a fake wall clock.
struct Fixture {
    test::AppFixture app;
    test::TempDir dir;
    test::ScopedEnv home{"HOME", dir.path().c_str()};
    KorvantaTools runner;
    Date clock = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + 12h;
    std::vector<std::string> reports;

    Fixture() {
        writeScript(dir / "tool-0.8.9", test::toolScript(dir.path(), "0.8.9"));
        std::string d = dir.path().string();
        writeScript(dir / "payload" / "korvanta",
                    "#!/bin/sh\n"
                    "echo \"$*\" >> '" + d + "/payload-calls'\n"
                    "if [ -f '" + d + "/fail-self-install' ]; then echo 'disk full' >&2; exit 1; fi\n"
                    "mkdir -p \"$HOME/.local/share/korvanta/0.8.9\" \"$HOME/.local/bin\"\n"
                    "cp '" + d + "/tool-0.8.9' \"$HOME/.local/share/korvanta/0.8.9/korvanta\"\n"
                    "ln -sfn \"$HOME/.local/share/korvanta/0.8.9/korvanta\" \"$HOME/.local/bin/korvanta\"\n");
    }
    Environment environment() const {
        return {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"},
                {"HOME", dir.path().string()},
                {"XDG_STATE_HOME", (dir / "state").string()}};
    }
    ToolsModel::Options options() {
        ToolsModel::Options options;
        options.loginEnvironment = [env = environment()] { return env; };
        options.payload = dir / "payload" / "korvanta";
        options.tools = &runner;
        options.now = [this] { return clock; };
        options.timing = {30ms, 30ms, 50ms};
        return options;
    }
    std::unique_ptr<ToolsModel> model() {
        auto made = std::make_unique<ToolsModel>(options());
        made->report = [this](const std::string& text) { reports.push_back(text); };
        count(*made);
        return made;
    }
    int payloadRuns() const {
        auto text = fs::exists(dir / "payload-calls") ? test::readFile(dir / "payload-calls") : std::string();
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    // Counts the model's finished looks for the tool (each with its skill step).
    void count(ToolsModel& model) {
        QObject::connect(&model, &ToolsModel::lookupFinished, [this] { ++lookups; });
    }
    int lookups = 0;
};

// Every status the model passes through.
struct StatusLog {
    std::vector<ToolsModel::Status> seen;
    std::vector<QVariantMap> banners;
    explicit StatusLog(ToolsModel& model) {
        QObject::connect(&model, &ToolsModel::statusChanged, [this, &model] {
            seen.push_back(model.status());
            banners.push_back(model.bannerValue());
        });
    }
};

TEST(ToolsModel, InstallsAMissingToolAndGetsReady) {
    Fixture f;
    auto model = f.model();
    StatusLog log(*model);
    EXPECT_EQ(model->status().kind, Kind::locating);
    model->start();
    model->start();
    ASSERT_TRUE(waitUntil([&] { return model->status().kind == Kind::ready && f.lookups > 0; }));

    ASSERT_GE(log.seen.size(), 2u);
    EXPECT_EQ(log.seen[0], ToolsModel::Status::working("Installing korvanta\u2026"));
    EXPECT_EQ(log.banners[0]["kind"].toString(), "working");
    EXPECT_EQ(log.banners[0]["text"].toString(), QString::fromUtf8("Installing korvanta\u2026"));
    auto ready = model->readyTools();
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->copy.path, (f.dir / ".local" / "bin" / "korvanta").string());
    EXPECT_EQ(ready->copy.kind, ToolCopy::Kind::standalone);
    EXPECT_FALSE(ready->onPath);
    EXPECT_EQ(ready->version, KorvantaVersion::current());
    EXPECT_EQ(f.runner.tools(), ready);
    EXPECT_EQ(f.payloadRuns(), 1) << "a second start does nothing";
    // The skill was not installed yet, so the locate installed it. No skill text was rendered:
    // a chat asks for its own when it needs it.
    EXPECT_NE(calls(f.dir.path()).find("install-skill --json"), std::string::npos);
    EXPECT_EQ(("\n" + calls(f.dir.path())).find("\nskill "), std::string::npos) << calls(f.dir.path());
    EXPECT_EQ(model->banner(), std::nullopt);
    EXPECT_EQ(model->prompt(), std::nullopt);
}

TEST(ToolsModel, AFailedInstallOffersInstallAgainAndTheActionConfirms) {
    Fixture f;
    test::writeFile(f.dir / "fail-self-install", "");
    auto model = f.model();
    std::string answer = "none yet";
    model->installSkill([&](const std::string& text) { answer = text; });
    EXPECT_EQ(answer, "korvanta is not installed.");
    model->start();
    ASSERT_TRUE(waitUntil([&] { return model->status().kind == Kind::missing; }));
    EXPECT_EQ(model->status().text, "Could not install korvanta: disk full");
    EXPECT_EQ(f.runner.tools(), std::nullopt);
    auto prompt = model->prompt();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(*prompt, (ToolsModel::Prompt{"Could not install korvanta: disk full", "Install",
                                           ToolsModel::Action::install()}));
    model->installSkill([&](const std::string& text) { answer = text; });
    EXPECT_EQ(answer, "Could not install korvanta: disk full");

    fs::remove(f.dir / "fail-self-install");
    std::vector<std::optional<ToolsModel::Banner>> banners;
    QObject::connect(model.get(), &ToolsModel::bannerChanged, [&] { banners.push_back(model->banner()); });
    model->perform(ToolsModel::Action::install());
    ASSERT_TRUE(model->pressed());
    EXPECT_EQ(model->banner()->kind, ToolsModel::Banner::Kind::running);
    EXPECT_EQ(model->banner()->label, "Installing\u2026");
    EXPECT_EQ(model->banner()->prompt, *prompt);
    model->perform(ToolsModel::Action::update()); // ignored while the first runs
    ASSERT_TRUE(waitUntil([&] { return model->confirmation().has_value(); }));
    EXPECT_EQ(*model->confirmation(), (ToolsModel::Confirmation{"korvanta 0.8.9 is ready.", "Installed"}));
    EXPECT_EQ(model->banner()->kind, ToolsModel::Banner::Kind::done);
    EXPECT_FALSE(model->pressed());
    EXPECT_NE(calls(f.dir.path()).find("install-skill --json"), std::string::npos)
        << "the running state lasts until the skill step is through";
    ASSERT_TRUE(waitUntil([&] { return !model->confirmation(); }));
    EXPECT_EQ(model->banner(), std::nullopt);
    EXPECT_EQ(f.payloadRuns(), 2);
    EXPECT_TRUE(f.reports.empty());

    // With a ready tool the skill installs on request; a run that prints nothing says so.
    test::writeFile(f.dir / "install-reply", "");
    answer.clear();
    model->installSkill([&](const std::string& text) { answer = text; });
    ASSERT_TRUE(waitUntil([&] { return !answer.empty(); }));
    EXPECT_EQ(answer, "Skill installed.");
    test::writeFile(f.dir / "fail-install-skill", "no room");
    answer.clear();
    model->installSkill([&](const std::string& text) { answer = text; });
    ASSERT_TRUE(waitUntil([&] { return !answer.empty(); }));
    EXPECT_EQ(answer, "Couldn't install the skill: no room");
}

TEST(ToolsModel, AnOlderStandaloneCopyIsUpdatedOncePerRun) {
    for (bool fails : {false, true}) {
        Fixture f;
        test::standaloneTool(f.dir / ".local", f.dir.path(), "0.8.7");
        if (fails) {
            test::writeFile(f.dir / "fail-self-install", "");
        }
        auto model = f.model();
        StatusLog log(*model);
        model->start();
        ASSERT_TRUE(waitUntil([&] { return model->status().kind == Kind::ready && f.lookups > 0; }));
        ASSERT_FALSE(log.seen.empty());
        EXPECT_EQ(log.seen[0], ToolsModel::Status::working("Updating korvanta\u2026"));
        EXPECT_EQ(model->readyTools()->version, (fails ? KorvantaVersion{0, 8, 7} : KorvantaVersion::current()));
        EXPECT_EQ(f.payloadRuns(), 1);
        EXPECT_TRUE(f.reports.empty()) << "the automatic update's failure is shown nowhere";

        // Looking again never updates a second time.
        int before = static_cast<int>(log.seen.size());
        model->lookAgain();
        model->activated();
        test::pump(300);
        ASSERT_TRUE(waitUntil([&] { return model->status().kind == Kind::ready; }));
        EXPECT_EQ(f.payloadRuns(), 1);
        EXPECT_EQ(static_cast<int>(log.seen.size()), before) << "an equal tool is not written again";
        if (fails) {
            EXPECT_EQ(model->prompt()->text, "korvanta 0.8.9 is available. You have 0.8.7.");
        }
    }
}

TEST(ToolsModel, UpdatingAHomebrewCopyWithoutBrewKeepsTheOldTool) {
    Fixture f;
    auto cellar = f.dir / "Cellar" / "korvanta" / "0.8.7" / "bin" / "korvanta";
    writeScript(cellar, test::toolScript(f.dir.path(), "0.8.7"));
    fs::create_directories(f.dir / "bin");
    fs::create_symlink(cellar, f.dir / "bin" / "korvanta");
    auto model = f.model();
    model->start();
    ASSERT_TRUE(waitUntil([&] { return model->status().kind == Kind::ready && f.lookups > 0; }));
    auto old = *model->readyTools();
    EXPECT_EQ(old.copy.kind, ToolCopy::Kind::homebrew);
    EXPECT_EQ(f.payloadRuns(), 0) << "a Homebrew copy never updates itself";
    EXPECT_EQ(model->prompt()->button, "Update");

    StatusLog log(*model);
    model->perform(ToolsModel::Action::update());
    EXPECT_EQ(model->status(), ToolsModel::Status::working("Updating korvanta\u2026"));
    ASSERT_TRUE(waitUntil([&] { return !f.reports.empty(); }));
    EXPECT_EQ(f.reports, std::vector<std::string>{"Could not update korvanta: Homebrew installed korvanta, "
                                                  "but `brew` is not on PATH."});
    EXPECT_EQ(model->status(), ToolsModel::Status::ready(old));
    EXPECT_FALSE(model->pressed());
    test::pump(100);
    EXPECT_FALSE(model->confirmation());
    EXPECT_EQ(f.payloadRuns(), 0);
}

TEST(ToolsModel, AnUpdateWithoutAToolLeavesTheBareError) {
    Fixture f;
    test::writeFile(f.dir / "fail-self-install", "");
    auto model = f.model();
    model->start();
    ASSERT_TRUE(waitUntil([&] { return model->status().kind == Kind::missing; }));
    model->perform(ToolsModel::Action::update());
    ASSERT_TRUE(waitUntil([&] { return !f.reports.empty(); }));
    EXPECT_EQ(model->status(), ToolsModel::Status::missing("disk full"));
    EXPECT_EQ(f.reports.front(), "Could not update korvanta: disk full");
}

TEST(ToolsModel, RemovingTheShadowedStandaloneCopyConfirmsTheCopyInUse) {
    Fixture f;
    writeScript(f.dir / "bin" / "korvanta", test::toolScript(f.dir.path(), "0.8.9"));
    test::standaloneTool(f.dir / ".local", f.dir.path(), "0.8.9");
    auto options = f.options();
    auto env = f.environment();
    env["PATH"] = (f.dir / "bin").string() + ":" + (f.dir / ".local" / "bin").string() + ":/usr/bin:/bin";
    options.loginEnvironment = [env] { return env; };
    ToolsModel model(options);
    f.count(model);
    model.start();
    ASSERT_TRUE(waitUntil([&] { return model.status().kind == Kind::ready && f.lookups > 0; }));
    auto prompt = model.prompt();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->text, "Two copies of korvanta are installed. Korvanta and Terminal use ~/bin/korvanta, and "
                            "~/.local/bin/korvanta never runs.");
    EXPECT_EQ(prompt->button, "Remove the ~/.local/bin/korvanta copy");
    EXPECT_EQ(model.bannerValue()["button"].toString(), "Remove the ~/.local/bin/korvanta copy");
    ASSERT_TRUE(prompt->action);
    model.perform(*prompt->action);
    EXPECT_EQ(model.banner()->label, "Removing…");
    ASSERT_TRUE(waitUntil([&] { return model.confirmation().has_value(); }));
    EXPECT_EQ(*model.confirmation(), (ToolsModel::Confirmation{"Korvanta and Terminal use ~/bin/korvanta.", "Removed"}));
    EXPECT_FALSE(fs::is_symlink(f.dir / ".local" / "bin" / "korvanta"));
    EXPECT_FALSE(fs::exists(f.dir / ".local" / "share" / "korvanta"));
    EXPECT_TRUE(model.readyTools()->shadowed.empty());
    EXPECT_EQ(model.prompt(), std::nullopt);
}

TEST(ToolsModel, TheLimitFileDrivesThePromptUntilItsReset) {
    Fixture f;
    writeScript(f.dir / "bin" / "korvanta", test::toolScript(f.dir.path(), "0.8.9"));
    auto model = f.model();
    model->start();
    ASSERT_TRUE(waitUntil([&] { return model->status().kind == Kind::ready && f.lookups > 0; }));
    EXPECT_EQ(model->banner(), std::nullopt);
    model->setDismissed(true);

    int limitWrites = 0;
    QObject::connect(model.get(), &ToolsModel::limitChanged, [&] { ++limitWrites; });
    RenderLimit limit;
    limit.provider = "openai";
    limit.resetsAt = f.clock + 10s;
    limit.recorded = f.clock - 1h;
    RenderLimit::record(limit, f.environment());
    ASSERT_TRUE(waitUntil([&] { return model->limit().has_value(); }));
    EXPECT_EQ(*model->limit(), limit);
    EXPECT_FALSE(model->dismissed()) << "a new limit is shown even after the banner was closed";
    auto prompt = model->prompt();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->text, limit.message(f.clock));
    EXPECT_EQ(prompt->button, std::nullopt);
    EXPECT_EQ(model->pendingExpiry(), std::chrono::milliseconds(11 * 50)) << "s + 1 seconds after now";

    // The same limit found again changes nothing and keeps the pending check.
    model->checkLimit();
    model->activated();
    EXPECT_EQ(limitWrites, 1);
    EXPECT_TRUE(model->pendingExpiry());

    // The clock passes the reset: the pending check clears the limit and the prompt.
    f.clock += 11s;
    ASSERT_TRUE(waitUntil([&] { return !model->limit(); }));
    EXPECT_EQ(model->prompt(), std::nullopt);
    EXPECT_EQ(limitWrites, 2);

    // A limit without a reset time schedules nothing of its own and goes with its file.
    limit.resetsAt.reset();
    limit.recorded = f.clock;
    RenderLimit::record(limit, f.environment());
    ASSERT_TRUE(waitUntil([&] { return model->limit().has_value(); }));
    EXPECT_EQ(model->pendingExpiry(), std::nullopt);
    RenderLimit::clear(f.environment());
    ASSERT_TRUE(waitUntil([&] { return !model->limit(); }));

    // A limit already past its reset is not in force.
    limit.resetsAt = f.clock - 5s;
    limit.recorded = f.clock - 10s;
    RenderLimit::record(limit, f.environment());
    test::pump(200);
    EXPECT_FALSE(model->limit()) << "a limit past its reset is not in force";
}

TEST(ToolsModel, ASupersededLocateIsDropped) {
    Fixture f;
    writeScript(f.dir / "old" / "korvanta", test::toolScript(f.dir.path(), "0.8.7"));
    writeScript(f.dir / "new" / "korvanta", test::toolScript(f.dir.path(), "0.8.9"));
    std::atomic<int> asked{0};
    std::atomic<bool> release{false}, firstReturned{false};
    auto options = f.options();
    auto base = f.environment();
    options.loginEnvironment = [&, base]() mutable {
        Environment env = base;
        if (++asked == 1) {
            while (!release) {
                std::this_thread::sleep_for(1ms);
            }
            env["PATH"] = (f.dir / "old").string() + ":/usr/bin:/bin";
            firstReturned = true;
        } else {
            env["PATH"] = (f.dir / "new").string() + ":/usr/bin:/bin";
        }
        return env;
    };
    ToolsModel model(options);
    model.start();
    ASSERT_TRUE(waitUntil([&] { return asked == 1; }));
    model.lookAgain();
    ASSERT_TRUE(waitUntil([&] { return model.status().kind == Kind::ready; }));
    EXPECT_EQ(model.readyTools()->version, KorvantaVersion::current());
    release = true;
    ASSERT_TRUE(waitUntil([&] { return firstReturned.load(); }));
    test::pump(500);
    EXPECT_EQ(model.readyTools()->version, KorvantaVersion::current());
    EXPECT_EQ(calls(f.dir.path()).find("version\nversion"), std::string::npos) << "the old copy was never asked";
}

TEST(ToolsModel, PromptsFollowTheToolAndTheLimit) {
    test::ScopedEnv home("HOME", "/home/tester");
    auto tools = [](const std::string& version, const std::string& path, const std::string& resolved,
                    std::vector<std::pair<std::string, std::string>> shadowed = {}) {
        InstalledTools t;
        t.copy = ToolCopy(path, resolved);
        t.version = *KorvantaVersion::parse(version);
        for (const auto& [p, r] : shadowed) {
            t.shadowed.emplace_back(p, r);
        }
        t.onPath = true;
        return t;
    };
    const std::string brew = "/home/linuxbrew/.linuxbrew/bin/korvanta";
    const std::string brewResolved = "/home/linuxbrew/.linuxbrew/Cellar/korvanta/0.8.9/bin/korvanta";
    const std::string link = "/home/tester/.local/bin/korvanta";
    const std::string linked = "/home/tester/.local/share/korvanta/0.8.9/korvanta";
    const Date now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1};
    RenderLimit limit;
    limit.provider = "codex";
    limit.recorded = now;
    const std::string limitText = limit.message(now);
    using Prompt = ToolsModel::Prompt;
    using Action = ToolsModel::Action;
    using Status = ToolsModel::Status;
    const std::string twoCopies = "Two copies of korvanta are installed. Korvanta and Terminal use ";

    struct Case {
        std::string name;
        Status status;
        bool limited;
        std::optional<Prompt> prompt;
    };
    for (const auto& c : std::vector<Case>{
             {"locating", Status::locating(), true, std::nullopt},
             {"working", Status::working("Installing korvanta\u2026"), true, std::nullopt},
             {"missing beats the limit", Status::missing("korvanta is not installed."), true,
              Prompt{"korvanta is not installed.", "Install", Action::install()}},
             {"too old beats the limit", Status::ready(tools("0.8.5", "/usr/bin/korvanta", "/usr/bin/korvanta")), true,
              Prompt{"korvanta 0.8.5 is installed, and this app needs 0.8.6 or newer.", "Update", Action::update()}},
             {"limit beats two copies",
              Status::ready(tools("0.8.9", brew, brewResolved, {{link, linked}})), true,
              Prompt{limitText, std::nullopt, std::nullopt}},
             {"two copies beat an update",
              Status::ready(tools("0.8.7", brew, brewResolved, {{link, linked}})), false,
              Prompt{twoCopies + brew + ", and ~/.local/bin/korvanta never runs.",
                     "Remove the ~/.local/bin/korvanta copy", Action::removeStandalone("/home/tester/.local")}},
             {"neither copy standalone",
              Status::ready(tools("0.8.9", "/usr/bin/korvanta", "/usr/bin/korvanta", {{"/opt/k/korvanta", "/opt/k/korvanta"}})),
              false,
              Prompt{twoCopies + "/usr/bin/korvanta, and /opt/k/korvanta never runs. Remove one; `korvanta doctor` shows how.",
                     std::nullopt, std::nullopt}},
             {"a link into the standalone versions that is not its own link",
              Status::ready(tools("0.8.9", brew, brewResolved, {{"/usr/local/bin/korvanta", linked}})), false,
              Prompt{twoCopies + brew + ", and /usr/local/bin/korvanta never runs. Remove one; `korvanta doctor` shows how.",
                     std::nullopt, std::nullopt}},
             {"older than the application's", Status::ready(tools("0.8.7", link, linked)), false,
              Prompt{"korvanta 0.8.9 is available. You have 0.8.7.", "Update", Action::update()}},
             {"the application's version", Status::ready(tools("0.8.9", link, linked)), false, std::nullopt},
             {"newer than the application's", Status::ready(tools("0.9.0", link, linked)), false, std::nullopt},
         }) {
        std::optional<RenderLimit> maybe = c.limited ? std::optional(limit) : std::nullopt;
        EXPECT_EQ(ToolsModel::promptFor(c.status, maybe, now), c.prompt) << c.name;
    }
}

TEST(ToolsModel, TheBannerPutsRunningAndDoneBeforeThePrompt) {
    using Banner = ToolsModel::Banner;
    using Status = ToolsModel::Status;
    ToolsModel::Prompt prompt{"korvanta is not installed.", "Install", ToolsModel::Action::install()};
    ToolsModel::Pressed pressed{prompt, ToolsModel::Action::removeStandalone("/p")};
    ToolsModel::Confirmation done{"korvanta 0.8.9 is ready.", "Installed"};
    auto working = Status::working("Updating korvanta\u2026");
    struct Case {
        std::string name;
        std::optional<ToolsModel::Confirmation> confirmation;
        std::optional<ToolsModel::Pressed> pressed;
        std::optional<ToolsModel::Prompt> prompt;
        bool dismissed;
        Status status;
        std::optional<Banner> banner;
    };
    for (const auto& c : std::vector<Case>{
             {"confirmation first", done, pressed, prompt, true, working,
              Banner{Banner::Kind::done, {}, "Installed", "korvanta 0.8.9 is ready."}},
             {"then the running action", std::nullopt, pressed, prompt, true, working,
              Banner{Banner::Kind::running, prompt, "Removing\u2026", {}}},
             {"then the prompt", std::nullopt, std::nullopt, prompt, false, working,
              Banner{Banner::Kind::prompt, prompt, {}, {}}},
             {"a dismissed prompt shows the working step", std::nullopt, std::nullopt, prompt, true, working,
              Banner{Banner::Kind::working, {}, {}, "Updating korvanta\u2026"}},
             {"nothing", std::nullopt, std::nullopt, std::nullopt, false, Status::locating(), std::nullopt},
         }) {
        EXPECT_EQ(ToolsModel::bannerFor(c.confirmation, c.pressed, c.prompt, c.dismissed, c.status), c.banner)
            << c.name;
    }
}

TEST(ToolsModel, UpdatesItselfOnlyAsTheLoneOlderStandaloneCopyUnderLocal) {
    test::TempDir dir;
    test::ScopedEnv home("HOME", dir.path().c_str());
    auto own = test::standaloneTool(dir / ".local", dir.path(), "0.8.7");
    auto other = test::standaloneTool(dir / "elsewhere", dir.path(), "0.8.7");
    auto make = [](const fs::path& link, const std::string& version, bool shadowed) {
        InstalledTools t;
        t.copy = ToolCopy(link.string(), fs::canonical(link).string());
        t.version = *KorvantaVersion::parse(version);
        if (shadowed) {
            t.shadowed.emplace_back("/usr/bin/korvanta", "/usr/bin/korvanta");
        }
        return t;
    };
    EXPECT_TRUE(ToolsModel::updatesItself(make(own, "0.8.7", false)));
    EXPECT_EQ(ToolsModel::prefix(make(own, "0.8.7", false).copy), fs::canonical(dir / ".local"));
    EXPECT_FALSE(ToolsModel::updatesItself(make(own, "0.8.7", true))) << "shadowed";
    EXPECT_FALSE(ToolsModel::updatesItself(make(own, "0.8.9", false))) << "not older";
    EXPECT_FALSE(ToolsModel::updatesItself(make(other, "0.8.7", false))) << "another prefix";
    auto brew = make(own, "0.8.7", false);
    brew.copy = ToolCopy("/x/bin/korvanta", "/x/Cellar/korvanta/0.8.7/bin/korvanta");
    EXPECT_FALSE(ToolsModel::updatesItself(brew)) << "Homebrew";
}

} // namespace
} // namespace korvanta::app

namespace korvanta::app {
namespace {

TEST(ToolsModel, OneSkillInstallRunsAtATimeAndEveryCallerGetsItsSentence) {
    Fixture f;
    // The skill is there already, so the locate does not install it by itself.
    test::writeFile(f.dir / ".claude" / "skills" / "korvanta" / "SKILL.md", "installed earlier\n");
    writeScript(f.dir / "bin" / "korvanta", test::toolScript(f.dir.path(), "0.8.9", true));
    auto model = f.model();
    model->start();
    ASSERT_TRUE(waitUntil([&] { return model->status().kind == Kind::ready && f.lookups > 0; }));
    std::vector<bool> installing;
    std::vector<QString> finished;
    QObject::connect(model.get(), &ToolsModel::skillInstallingChanged,
                     [&] { installing.push_back(model->skillInstalling()); });
    QObject::connect(model.get(), &ToolsModel::skillInstallFinished,
                     [&](const QString& message) { finished.push_back(message); });
    auto installRuns = [&] {
        std::string text = calls(f.dir.path());
        std::size_t count = 0;
        for (std::size_t at = text.find("install-skill --json"); at != std::string::npos;
             at = text.find("install-skill --json", at + 1)) {
            ++count;
        }
        return count;
    };

    std::string first, second;
    model->installSkill([&](const std::string& text) { first = text; });
    EXPECT_TRUE(model->skillInstalling());
    model->installSkill([&](const std::string& text) { second = text; });
    ASSERT_TRUE(waitUntil([&] { return installRuns() == 1; })) << "the first install's process started";
    EXPECT_TRUE(first.empty());
    EXPECT_TRUE(second.empty());
    test::writeFile(f.dir / "gate", "");
    ASSERT_TRUE(waitUntil([&] { return !first.empty() && !second.empty(); }));
    EXPECT_EQ(first, "Installed for Claude Code.");
    EXPECT_EQ(second, "Installed for Claude Code.") << "the second caller gets the running install's sentence";
    EXPECT_FALSE(model->skillInstalling());
    EXPECT_EQ(installing, (std::vector<bool>{true, false}));
    EXPECT_EQ(finished, (std::vector<QString>{"Installed for Claude Code."}));
    EXPECT_EQ(installRuns(), 1u) << "no second install ran";

    // Once it has ended, the next request runs an install of its own.
    std::string third;
    model->installSkill([&](const std::string& text) { third = text; });
    ASSERT_TRUE(waitUntil([&] { return !third.empty(); }));
    EXPECT_EQ(installRuns(), 2u);
}

// A copy deleted outside the application (in a terminal, by a package manager) is not shown as
// ready until the next activation or "Check Again": its folder is followed, and the tool is looked
// for again once the copy is gone; a copy put back is found again the same way.
TEST(ToolsModel, ACopyDeletedOutsideIsLookedForAgainAtOnce) {
    Fixture f;
    const fs::path copy = f.dir / "bin" / "korvanta";
    writeScript(copy, test::toolScript(f.dir.path(), "0.8.9"));
    auto model = f.model();
    model->start();
    ASSERT_TRUE(waitUntil([&] { return model->status().kind == Kind::ready && f.lookups > 0; }));
    EXPECT_TRUE(model->watchingCopy());
    const int before = f.lookups;
    // Another file in the folder changes nothing.
    test::writeFile(f.dir / "bin" / "notes.txt", "x");
    fs::remove(copy);
    ASSERT_TRUE(waitUntil([&] { return model->status().kind == Kind::missing; }))
        << "still " << model->statusText().toStdString();
    EXPECT_GT(f.lookups, before);
    EXPECT_EQ(f.payloadRuns(), 0) << "a copy that went away is reported, not installed behind the user's back";
}

// Codex makes its folder when it first runs, which may be moments after the skill went to
// Claude Code alone: the folder is waited for and the skill follows it there. A chat starting
// Codex sees to the skill too: nothing runs while it is in place, and a removed one comes back.
TEST(ToolsModel, TheSkillFollowsACodexFolderMadeLater) {
    Fixture f;
    writeScript(f.dir / "bin" / "korvanta", test::toolScript(f.dir.path(), "0.8.9", false, true));
    auto installRuns = [&] {
        std::string text = calls(f.dir.path());
        std::size_t count = 0;
        for (std::size_t at = text.find("install-skill"); at != std::string::npos; at = text.find("install-skill", at + 1)) {
            ++count;
        }
        return count;
    };
    auto model = f.model();
    model->start();
    ASSERT_TRUE(waitUntil([&] { return model->status().kind == Kind::ready && f.lookups > 0; }));
    const fs::path claude = f.dir / ".claude" / "skills" / "korvanta" / "SKILL.md";
    const fs::path codex = f.dir / ".codex" / "skills" / "korvanta" / "SKILL.md";
    EXPECT_TRUE(fs::exists(claude));
    EXPECT_FALSE(fs::exists(codex));
    EXPECT_EQ(installRuns(), 1u);
    EXPECT_TRUE(model->watchingAgentHomes()) << "Codex's folder is waited for";

    fs::create_directories(f.dir / ".codex");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(codex); })) << calls(f.dir.path());
    ASSERT_TRUE(waitUntil([&] { return !model->skillInstalling(); }));
    EXPECT_FALSE(model->watchingAgentHomes());
    EXPECT_EQ(installRuns(), 2u);

    model->agentStarting("codex");
    test::pump(200);
    EXPECT_EQ(installRuns(), 2u) << "the skill is in place for both: nothing runs";
    fs::remove_all(f.dir / ".codex" / "skills");
    model->agentStarting("codex");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(codex); }));
    EXPECT_EQ(installRuns(), 3u);
}

} // namespace
} // namespace korvanta::app
