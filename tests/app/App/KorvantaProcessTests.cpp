// The Korvanta executable as a real process on a real X server (xvfb-run), in a home of its own.
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "HostileFiles.hpp"
#include "OtherAccount.hpp"
#include "ScriptedImageGenerator.hpp"
#include "TestSupport.hpp"
#include "agent/Claude/ClaudeTranscript.hpp"
#include "app/App/SingleInstance.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Process/Subprocess.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/ProcessEnvironment.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

class KorvantaProcess : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"home", "bin", "run", "config", "data", "state", "cache"}) {
            fs::create_directories(dir / folder);
        }
        ::chmod((dir / "run").c_str(), 0700);
        // The login shell the key broker's environment comes from: it names the key socket.
        test::writeFile(dir / "shell", "#!/bin/sh\nfor last; do :; done\nKORVANTA_KEY_SOCKET=\"" +
                                           keySocket().string() + "\"\nexport KORVANTA_KEY_SOCKET\nexec /bin/sh -c \"$last\"\n");
        fs::permissions(dir / "shell", fs::perms::owner_all);
    }

    // A launch still running ends with everything it started: the X server and Korvanta are in
    // its process group.
    void TearDown() override {
        for (auto& process : processes) {
            if (process->state() != QProcess::NotRunning) {
                ::kill(-static_cast<pid_t>(process->processId()), SIGKILL);
                process->waitForFinished(20000);
            }
        }
    }

    fs::path keySocket() const { return dir / "keys.sock"; }
    fs::path instanceSocket() const { return dir / "run/korvanta/instance.sock"; }

    QProcessEnvironment environment() const {
        // No agent tools to be found; the X server's programs are.
        QProcessEnvironment env = test::isolatedEnvironment(dir.path());
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("KORVANTA_KEY_SOCKET");
        // Mesa's software GL keeps blocks to the end; Qt 6.4's threaded render loop falls over
        // on it under the sanitizers.
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        env.insert("QSG_RENDER_LOOP", "basic");
        return env;
    }

    // Starts Korvanta on its own X server; `pidFile` receives Korvanta's own process id. With
    // `output`, its standard output goes to that file.
    QProcess& launchOnX(const QStringList& arguments, const fs::path& pidFile, const fs::path& output = {},
                        const fs::path& workingFolder = {}) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        if (!workingFolder.empty()) {
            process->setWorkingDirectory(QString::fromStdString(workingFolder.string()));
        }
        // The X server's address goes beside the process id, for grabs of the screen.
        const QString note = "echo $$ > \"$0\"; echo \"$DISPLAY\" > \"$0.display\"; echo \"$XAUTHORITY\" >> \"$0.display\"; ";
        const QString run = output.empty() ? note + "exec \"$@\""
                                           : note + "exec \"$@\" > '" + QString::fromStdString(output.string()) + "'";
        QStringList command{"-a", "-s", "-screen 0 1400x1000x24", "/bin/sh", "-c", run,
                            QString::fromStdString(pidFile.string()), program()};
        command += arguments;
        // A process group of its own, which the tear-down ends whole.
        process->setChildProcessModifier([] { ::setpgid(0, 0); });
        process->start("xvfb-run", command);
        processes.push_back(std::move(process));
        return *processes.back();
    }

    static QString program() { return QStringLiteral(KORVANTA_TEST_BIN_DIR "/Korvanta"); }

    static pid_t pidIn(const fs::path& file) {
        pid_t pid = 0;
        test::waitUntil([&] {
            if (!fs::exists(file)) {
                return false;
            }
            pid = static_cast<pid_t>(std::atoi(test::readFile(file).c_str()));
            return pid > 0;
        });
        return pid;
    }

    // Grabs the X screen of the launch whose process id went to `pidFile` to
    // test-output/app/launch/<name>.
    static void grabScreen(const fs::path& pidFile, const std::string& name) {
        const fs::path noted = pidFile.string() + ".display";
        ASSERT_TRUE(test::waitUntil([&] { return fs::exists(noted); }));
        const std::string text = test::readFile(noted);
        const std::size_t end = text.find('\n');
        ASSERT_NE(end, std::string::npos) << text;
        const std::string authority = text.substr(end + 1, text.find('\n', end + 1) - end - 1);
        const fs::path folder = fs::path(KORVANTA_TEST_OUTPUT_DIR) / "app" / "launch";
        fs::create_directories(folder);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(text.substr(0, end)));
        env.insert("XAUTHORITY", QString::fromStdString(authority));
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        env.remove("QT_QPA_PLATFORM");
        QProcess grab;
        grab.setProcessEnvironment(env);
        grab.start(QStringLiteral(KORVANTA_TEST_BIN_DIR "/korvanta_grabs"),
                   {"screen_grab", QString::fromStdString((folder / name).string())});
        ASSERT_TRUE(grab.waitForFinished(90000));
        EXPECT_EQ(grab.exitCode(), 0) << grab.readAllStandardError().toStdString();
    }

    // Waits for the launch's standard error to hold `words`; answers all it said meanwhile.
    static std::string waitToSay(QProcess& launched, std::string& said, const std::string& words) {
        test::waitUntil([&] {
            said += launched.readAllStandardError().toStdString();
            return said.find(words) != std::string::npos || launched.state() == QProcess::NotRunning;
        }, 90000);
        said += launched.readAllStandardError().toStdString();
        return said;
    }

    test::AppFixture app;
    test::TempDir dir;
    std::vector<std::unique_ptr<QProcess>> processes;
};

// A listener of this account at the instance socket that never takes a launch's request, as a
// stuck program's would: its queue full, never accepting, or sending a byte every two seconds
// and never a line. Each launch gives up on it within its patience, opens its own window (its
// first frame is on screen once the key broker, which waits for it, serves), says why it runs on
// its own, leaves the socket to the listener, and ends on SIGTERM.
TEST_F(KorvantaProcess, AListenerThatNeverAnswersNeitherHoldsTheWindowNorKeepsItFromEnding) {
    fs::create_directories(dir / "Weather");
    fs::create_directories(instanceSocket().parent_path());
    ::chmod(instanceSocket().parent_path().c_str(), 0700);
    for (const std::string stuck : {"full", "silent", "drip"}) {
        SCOPED_TRACE(stuck);
        fs::remove(instanceSocket());
        fs::remove(keySocket());
        SpawnedProcess listener = Subprocess::spawn(
            test::helperPath("socket_squatter"),
            {std::to_string(::getuid()), std::to_string(::getgid()), instanceSocket().string(),
             (dir / "record").string(), stuck},
            currentEnvironment());
        char said[32] = {};
        ASSERT_GT(::read(listener.stdoutFD(), said, sizeof said - 1), 0);
        ASSERT_EQ(std::string(said), "listening\n");

        const fs::path pidFile = dir / ("pid-" + stuck);
        QProcess& launched = launchOnX({"--project", QString::fromStdString((dir / "Weather").string())}, pidFile);
        // Its window's first frame: the background work that waits for it has started.
        const bool shown =
            test::waitUntil([&] { return fs::exists(keySocket()) || launched.state() == QProcess::NotRunning; }, 90000);
        std::string errors;
        waitToSay(launched, errors, "This window runs on its own");
        EXPECT_TRUE(shown && launched.state() == QProcess::Running) << "no window of its own: " << errors;
        EXPECT_NE(errors.find("Korvanta looked for another Korvanta window, but what listens at " +
                              instanceSocket().string() + " did not answer within 3 seconds."),
                  std::string::npos)
            << errors;
        struct stat socket {};
        EXPECT_TRUE(::lstat(instanceSocket().c_str(), &socket) == 0 && S_ISSOCK(socket.st_mode))
            << "the listener's socket stays";
        if (stuck == "full") {
            // The notice shows on the window, with the socket to copy.
            test::pump(1500);
            grabScreen(pidFile, "stuck-listener-notice.png");
        }

        const pid_t pid = pidIn(pidFile);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        EXPECT_TRUE(launched.waitForFinished(90000)) << "SIGTERM did not end it";
        EXPECT_EQ(launched.exitCode(), 0);
        listener.signalGroup(SIGKILL);
        listener.wait();
    }
}

// A link on the way to the instance socket that another account owns, in a folder shared with it
// (sticky, as /tmp): it leads to our own runtime folder, but that account can point it elsewhere
// at any time. The launch runs on its own with the notice naming the link, and looks for no
// other window through it.
TEST_F(KorvantaProcess, ALinkOfAnotherAccountOnTheSocketsWayMakesTheLaunchRunApart) {
    test::OtherAccount neighbour;
    if (!neighbour.made()) {
        GTEST_SKIP() << neighbour.why();
    }
    fs::create_directories(dir / "shared");
    ::chmod((dir / "shared").c_str(), 01777);
    const fs::path link = dir / "shared/session";
    fs::create_directory_symlink(dir.path(), link);
    ASSERT_EQ(::lchown(link.c_str(), neighbour.uid(), neighbour.gid()), 0);
    fs::create_directories(dir / "Weather");

    // Through the link, the runtime folder is this account's own private folder.
    QProcessEnvironment env = environment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((link / "run").string()));
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    const fs::path pidFile = dir / "pid";
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    process->start("xvfb-run", {"-a", "-s", "-screen 0 1400x1000x24", "/bin/sh", "-c",
                                "echo $$ > \"$0\"; echo \"$DISPLAY\" > \"$0.display\"; echo \"$XAUTHORITY\" >> \"$0.display\"; exec \"$@\"",
                                QString::fromStdString(pidFile.string()), program(), "--project",
                                QString::fromStdString((dir / "Weather").string())});
    processes.push_back(std::move(process));
    QProcess& launched = *processes.back();
    std::string errors;
    waitToSay(launched, errors, "This window runs on its own");
    ASSERT_EQ(launched.state(), QProcess::Running) << errors;
    EXPECT_NE(errors.find("Korvanta did not look for another Korvanta window, because " + link.string() +
                          " is a link that belongs to another account (user id " + std::to_string(neighbour.uid()) +
                          ")."),
              std::string::npos)
        << errors;
    EXPECT_FALSE(fs::exists(instanceSocket())) << "it served through the link";
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(keySocket()); }, 90000));
    test::pump(1500);
    grabScreen(pidFile, "link-notice.png");

    const pid_t pid = pidIn(pidFile);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(launched.waitForFinished(90000));
    EXPECT_EQ(launched.exitCode(), 0);
}

// The launch words: --help and --version print and end with status 0, before any window or
// socket, whatever else came with them.
TEST_F(KorvantaProcess, HelpAndVersionPrintAndEnd) {
    struct Case {
        QStringList arguments;
        std::string out;
    };
    for (const Case& c : std::vector<Case>{
             {{"--help"}, "Usage: Korvanta [FOLDER] [--background] [--agent mock]\n"},
             {{"--bogus", "--help"}, "Usage: Korvanta [FOLDER] [--background] [--agent mock]\n"},
             {{"--version"}, "Korvanta " KORVANTA_VERSION "\n"},
         }) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess asked;
        asked.setProcessEnvironment(environment());
        asked.start(program(), c.arguments);
        ASSERT_TRUE(asked.waitForFinished(90000));
        EXPECT_EQ(asked.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(asked.exitCode(), 0);
        const std::string out = asked.readAllStandardOutput().toStdString();
        EXPECT_EQ(out.substr(0, c.out.size()), c.out) << out;
        EXPECT_EQ(asked.readAllStandardError().toStdString(), "");
        EXPECT_FALSE(fs::exists(instanceSocket()));
    }
}

TEST_F(KorvantaProcess, BackgroundLaunchPrintsItsWindowFirstAndEndsCleanlyOnTerm) {
    fs::create_directories(dir / "Weather");
    QProcess& korvanta =
        launchOnX({"--background", "--project", QString::fromStdString((dir / "Weather").string())}, dir / "pid");
    QByteArray out;
    ASSERT_TRUE(test::waitUntil([&] {
        out += korvanta.readAllStandardOutput();
        return out.contains('\n') || korvanta.state() == QProcess::NotRunning;
    }, 90000)) << korvanta.readAllStandardError().toStdString();
    const QString first = QString::fromUtf8(out.left(out.indexOf('\n')));
    EXPECT_TRUE(QRegularExpression("^window [0-9]+$").match(first).hasMatch()) << first.toStdString();

    // The key broker serves once the login environment has been read.
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(keySocket()); }, 90000));
    // A background launch serves no single-instance socket.
    EXPECT_FALSE(fs::exists(instanceSocket()));
    const pid_t pid = pidIn(dir / "pid");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(korvanta.waitForFinished(90000));
    EXPECT_EQ(korvanta.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(korvanta.exitCode(), 0) << korvanta.readAllStandardError().toStdString();
    EXPECT_FALSE(fs::exists(keySocket())) << "the key socket outlived the process";
}

TEST_F(KorvantaProcess, SpecialFilesWhereItReadsNeverKeepItFromEndingOnTerm) {
    // A project whose records, an image and the transcripts of its chat are FIFOs, sockets, links
    // and 1 GB sparse files, as an agent can leave them: the application opens it, reads what it
    // reads at start, and still ends at once on SIGTERM.
    const fs::path project = dir / "Weather";
    {
        ProjectStore store(project);
        ASSERT_TRUE(store.create());
        auto add = [&](const std::string& slug) {
            ProjectStore::AddIconArguments arguments;
            arguments.set = "set-001";
            arguments.slug = slug;
            arguments.title = "Icon " + slug;
            arguments.prompt = "a " + slug;
            arguments.by = "claude-code";
            arguments.image = dir / (slug + ".png");
            test::writeFile(arguments.image, test::tileRender(false));
            arguments.imageInfo = ImageInfo{1024, 1024, true};
            arguments.created = StateCoding::now();
            store.addIcon(arguments);
        };
        add("sun");
        const fs::path goodRecord = store.iconRecordURL("set-001", "sun");
        const fs::path transcripts =
            agent::ClaudeTranscript::folder(project.string(), dir / "home" / ".claude");
        for (test::Hostile kind : test::hostileKinds()) {
            const std::string n = std::to_string(static_cast<int>(kind));
            add("record-" + n);
            fs::remove(store.iconRecordURL("set-001", "record-" + n));
            test::plant(store.iconRecordURL("set-001", "record-" + n), kind, goodRecord);
            add("image-" + n);
            fs::remove(store.iconImageURL("set-001", "image-" + n));
            test::plant(store.iconImageURL("set-001", "image-" + n), kind, store.iconImageURL("set-001", "sun"));
            // The set's chat went through a session of each kind; the last one is current.
            store.setChat("set-001", "claude", "session-" + n);
            test::plant(transcripts / ("session-" + n + ".jsonl"), kind, goodRecord);
        }
    }
    QProcess& korvanta =
        launchOnX({"--background", "--project", QString::fromStdString(project.string())}, dir / "pid");
    QByteArray out;
    ASSERT_TRUE(test::waitUntil([&] {
        out += korvanta.readAllStandardOutput();
        return out.contains('\n') || korvanta.state() == QProcess::NotRunning;
    }, 90000)) << korvanta.readAllStandardError().toStdString();
    // The background work (after the window's first frame) has started once the broker serves.
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(keySocket()) || korvanta.state() == QProcess::NotRunning; },
                                90000));
    const pid_t pid = pidIn(dir / "pid");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(korvanta.waitForFinished(90000)) << "SIGTERM did not end the application";
    EXPECT_EQ(korvanta.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(korvanta.exitCode(), 0) << korvanta.readAllStandardError().toStdString();
}

TEST_F(KorvantaProcess, NoChildProcessStartsBeforeTheWindow) {
    fs::create_directories(dir / "Weather");
    const fs::path out = dir / "out";
    const fs::path calls = dir / "calls";
    // Every child notes whether the window line was out when it started: the login shell,
    // gsettings and the korvanta on the login PATH (of this build's version, so nothing updates
    // it).
    const std::string when =
        "if grep -q '^window ' '" + out.string() + "' 2>/dev/null; then when=after; else when=before; fi\n";
    test::writeFile(dir / "shell", "#!/bin/sh\n" + when + "echo \"$when shell\" >> '" + calls.string() +
                                       "'\nfor last; do :; done\nPATH='" + (dir / "bin").string() +
                                       ":/usr/bin:/bin'\nKORVANTA_KEY_SOCKET='" + keySocket().string() +
                                       "'\nexport PATH KORVANTA_KEY_SOCKET\nexec /bin/sh -c \"$last\"\n");
    test::writeFile(dir / "bin/korvanta",
                    "#!/bin/sh\n" + when + "echo \"$when korvanta $*\" >> '" + calls.string() +
                        "'\ncase \"$1\" in\nversion) echo 'korvanta " KORVANTA_VERSION "' ;;\n"
                        "install-skill) echo '{\"harness\":\"claude\",\"written\":true}' ;;\n"
                        "skill) echo '{\"text\":\"a skill\"}' ;;\nesac\n");
    fs::permissions(dir / "bin/korvanta", fs::perms::owner_all);
    // The desktop's animation switch is asked through gsettings.
    test::writeFile(dir / "bin/gsettings",
                    "#!/bin/sh\n" + when + "echo \"$when gsettings $*\" >> '" + calls.string() + "'\necho true\n");
    fs::permissions(dir / "bin/gsettings", fs::perms::owner_all);

    QProcess& korvanta = launchOnX({"--background", "--project", QString::fromStdString((dir / "Weather").string())},
                                   dir / "pid", out);
    auto text = [](const fs::path& file) { return fs::exists(file) ? test::readFile(file) : std::string(); };
    ASSERT_TRUE(test::waitUntil([&] {
        return text(out).find('\n') != std::string::npos || korvanta.state() == QProcess::NotRunning;
    }, 90000)) << korvanta.readAllStandardError().toStdString();
    EXPECT_EQ(text(out).rfind("window ", 0), 0u) << text(out);
    // The background work ran: the tool was looked up and the key broker serves.
    ASSERT_TRUE(test::waitUntil([&] {
        return text(calls).find("korvanta version") != std::string::npos &&
               text(calls).find("gsettings get") != std::string::npos && fs::exists(keySocket());
    }, 90000)) << text(calls);

    const pid_t pid = pidIn(dir / "pid");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(korvanta.waitForFinished(90000));
    const std::string seen = text(calls);
    EXPECT_NE(seen.find("after shell"), std::string::npos) << seen;
    EXPECT_NE(seen.find("after gsettings get org.gnome.desktop.interface enable-animations"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("before"), std::string::npos) << seen;
    // Skill texts are asked for when a chat needs one, not at start.
    EXPECT_EQ(seen.find("korvanta skill"), std::string::npos) << seen;
}

TEST_F(KorvantaProcess, ASecondLaunchHandsItsFolderToTheFirstAndEnds) {
    fs::create_directories(dir / "Weather");
    fs::create_directories(dir / "Moon");
    QProcess& first = launchOnX({"--project", QString::fromStdString((dir / "Weather").string())}, dir / "pid");
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(instanceSocket()) || first.state() == QProcess::NotRunning; },
                                90000));
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(dir / "Weather/.korvanta"); }, 90000));
    // The first one answers once its loop runs (a slow machine may take a while to draw the
    // window first); only then does the second launch's own, shorter wait apply.
    ASSERT_EQ(SingleInstance(instanceSocket(), std::chrono::seconds(90)).forward(std::nullopt), SingleInstance::Handover::taken);

    // The second launch needs no display: it forwards before it would open one.
    QProcess second;
    second.setProcessEnvironment(environment());
    second.start(program(), {"--project", QString::fromStdString((dir / "Moon").string())});
    ASSERT_TRUE(second.waitForFinished(90000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // The first one opened it: the folder now has its state.
    EXPECT_TRUE(test::waitUntil([&] { return fs::exists(dir / "Moon/.korvanta"); }, 90000));

    const pid_t pid = pidIn(dir / "pid");
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(first.waitForFinished(90000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(fs::exists(instanceSocket()));
}

// Another account listening at the instance socket, in a runtime folder it can write to: a normal
// launch sends it nothing (not even the project's path), opens its own window on its folder, and
// says why it runs on its own.
TEST_F(KorvantaProcess, AnotherAccountsListenerNeitherSwallowsTheLaunchNorHearsOfIt) {
    test::OtherAccount neighbour;
    if (!neighbour.made()) {
        GTEST_SKIP() << neighbour.why();
    }
    ::chmod(dir.path().c_str(), 0711);
    for (fs::path above = dir.path().parent_path(); above.has_relative_path(); above = above.parent_path()) {
        struct stat info {};
        if (::stat(above.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
            GTEST_SKIP() << "another account cannot pass through " << above << ", where the test's folder lies";
        }
    }
    ::chmod((dir / "run").c_str(), 0777);
    SpawnedProcess squatter = Subprocess::spawn(
        test::helperPath("socket_squatter"),
        {std::to_string(neighbour.uid()), std::to_string(neighbour.gid()), instanceSocket().string(),
         (dir / "record").string()},
        currentEnvironment());
    char said[32] = {};
    ASSERT_GT(::read(squatter.stdoutFD(), said, sizeof said - 1), 0);
    ASSERT_EQ(std::string(said), "listening\n");

    fs::create_directories(dir / "Secret Weather");
    QProcess& launched =
        launchOnX({"--project", QString::fromStdString((dir / "Secret Weather").string())}, dir / "pid");
    // Its own window opens the folder: the folder gets its state.
    ASSERT_TRUE(test::waitUntil(
        [&] { return fs::exists(dir / "Secret Weather/.korvanta") || launched.state() == QProcess::NotRunning; }, 90000));
    ASSERT_EQ(launched.state(), QProcess::Running) << launched.readAllStandardError().toStdString();
    std::string errors;
    ASSERT_TRUE(test::waitUntil([&] {
        errors += launched.readAllStandardError().toStdString();
        return errors.find("This window runs on its own") != std::string::npos;
    }, 60000)) << errors;
    EXPECT_NE(errors.find("other accounts can write to " + (dir / "run").string()), std::string::npos) << errors;
    const std::string kept = fs::exists(dir / "record") ? test::readFile(dir / "record") : "";
    EXPECT_EQ(kept, "") << "the neighbour heard from the launch";

    const pid_t pid = pidIn(dir / "pid");
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(launched.waitForFinished(90000));
    EXPECT_EQ(launched.exitCode(), 0);
    squatter.signalGroup(SIGKILL);
    squatter.wait();
}

TEST_F(KorvantaProcess, AFolderAloneOpensAsTheProjectAndASecondLaunchHandsItsFolderOn) {
    fs::create_directories(dir / "Weather");
    fs::create_directories(dir / "Moon");
    // Relative to the folder it was started in, as a terminal's user types it.
    QProcess& first = launchOnX({"Weather"}, dir / "pid", {}, dir.path());
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(instanceSocket()) || first.state() == QProcess::NotRunning; },
                                90000));
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(dir / "Weather/.korvanta"); }, 90000))
        << "the folder given alone opened as the project";
    ASSERT_EQ(SingleInstance(instanceSocket(), std::chrono::seconds(90)).forward(std::nullopt), SingleInstance::Handover::taken);

    QProcess second;
    second.setProcessEnvironment(environment());
    second.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    second.start(program(), {"Moon/"});
    ASSERT_TRUE(second.waitForFinished(90000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return fs::exists(dir / "Moon/.korvanta"); }, 90000))
        << "the running one opened the second launch's folder";
    EXPECT_FALSE(fs::exists(dir / "Moon/Moon")) << "the folder was made absolute where it was typed";

    const pid_t pid = pidIn(dir / "pid");
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(first.waitForFinished(90000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(first.readAllStandardError().indexOf("Korvanta:"), -1) << "nothing to say about its arguments";
}

// From a terminal an argument it does not take ends the launch with its words and the usage on
// the standard error and status 2, before any window, socket or project; a script's background
// launch ends the same way.
TEST_F(KorvantaProcess, AnArgumentItDoesNotTakeEndsALaunchFromATerminalOrAScript) {
    fs::create_directories(dir / "Weather");
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const QString screen = QString::fromLatin1(::ptsname(terminal));
    QProcess typed;
    typed.setProcessEnvironment(environment());
    typed.setStandardErrorFile(screen);
    typed.start(program(), {"--bogus", QString::fromStdString((dir / "Weather").string())});
    ASSERT_TRUE(typed.waitForFinished(90000));
    EXPECT_EQ(typed.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(typed.exitCode(), 2);
    std::string shown;
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) {
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_NE(shown.find("Korvanta: Unknown option \"--bogus\"."), std::string::npos) << shown;
    EXPECT_NE(shown.find("Usage: Korvanta [FOLDER]"), std::string::npos) << shown;
    EXPECT_FALSE(fs::exists(dir / "Weather/.korvanta"));
    EXPECT_FALSE(fs::exists(instanceSocket()));

    // A --project without its folder ends the same way.
    QProcess lacking;
    lacking.setProcessEnvironment(environment());
    lacking.setStandardErrorFile(screen);
    lacking.start(program(), {"--project"});
    ASSERT_TRUE(lacking.waitForFinished(90000));
    EXPECT_EQ(lacking.exitCode(), 2);
    shown.clear();
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) {
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_NE(shown.find("Korvanta: --project needs a folder after it."), std::string::npos) << shown;
    EXPECT_NE(shown.find("Usage: Korvanta [FOLDER]"), std::string::npos) << shown;
    ::close(terminal);

    QProcess scripted;
    scripted.setProcessEnvironment(environment());
    scripted.start(program(), {"--background", "--agent", "codex", "--project",
                               QString::fromStdString((dir / "Weather").string())});
    ASSERT_TRUE(scripted.waitForFinished(90000));
    EXPECT_EQ(scripted.exitCode(), 2);
    const QString said = QString::fromUtf8(scripted.readAllStandardError());
    EXPECT_TRUE(said.contains("Korvanta: --agent takes only \"mock\"; \"codex\" is not one.")) << said.toStdString();
    EXPECT_TRUE(scripted.readAllStandardOutput().isEmpty()) << "no window line";
    EXPECT_FALSE(fs::exists(dir / "Weather/.korvanta"));
}

// A desktop launcher's launch (nobody reads its standard error) goes on without the argument and
// opens its folder; what was left out goes to the standard error (the journal) and the window.
TEST_F(KorvantaProcess, ALaunchNobodyWatchesGoesOnWithoutAnArgumentItDoesNotTake) {
    fs::create_directories(dir / "Weather");
    QProcess& korvanta =
        launchOnX({"--bogus", QString::fromStdString((dir / "Weather").string()), "extra"}, dir / "pid");
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(dir / "Weather/.korvanta") ||
                                             korvanta.state() == QProcess::NotRunning; },
                                90000));
    ASSERT_EQ(korvanta.state(), QProcess::Running) << korvanta.readAllStandardError().toStdString();
    const pid_t pid = pidIn(dir / "pid");
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(korvanta.waitForFinished(90000));
    const QString said = QString::fromUtf8(korvanta.readAllStandardError());
    EXPECT_TRUE(said.contains("Korvanta: Unknown option \"--bogus\".")) << said.toStdString();
    EXPECT_TRUE(said.contains("Korvanta: Korvanta opens one folder at a time; \"extra\" is a second one."))
        << said.toStdString();
}

} // namespace
} // namespace korvanta::app
