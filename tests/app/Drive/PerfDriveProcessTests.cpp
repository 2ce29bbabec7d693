// The performance drive in the real Korvanta executable on a real X server (xvfb-run, a screen of
// 1600 by 1000), over a generated project of 300 icons, in a home of its own. Every "PERF " line
// must read by its format; the runs' logs are kept in test-output/perf.
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "IconProject.hpp"
#include "TestSupport.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/LogindStandIn.hpp"
#include "tests/app/Support/PrivateBus.hpp"
#include "tests/app/Support/ProcessEnvironment.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

// Every line the drive writes, by its first word's format.
const std::vector<QRegularExpression>& formats() {
    static const std::vector<QRegularExpression> all = [] {
        const char* const patterns[] = {
            R"(^start \S+$)",
            R"(^window \d+x\d+ visible=(yes|no) screen=\d+x\d+ colour=.+$)",
            R"(^pointer in-window=(yes|no) topmost-there=(yes|no)$)",
            R"(^grid icons=\d+ columns=\d+ rows=\d+ content=\d+ visible=\d+ visibleRows=\d+\.\d width=\d+ thumbPixels=\d+$)",
            R"(^error the grid's scroll view was not found$)",
            R"(^error unknown scenario .+$)",
            R"(^error no frame clock$)",
            R"(^error scroll pass did not finish$)",
            R"(^stage \S+ t=-?\d+\.\d\d$)",
            R"(^frame t=-?\d+\.\d{4} ms=\d+\.\d stage=\S+ drive=-?\d+$)",
            R"(^scrolled from=-?\d+ to=-?\d+ distance=\d+$)",
            R"(^wheel events=\d+ phases=(yes|no)$)",
            R"(^hover events=\d+ at=-?\d+,-?\d+$)",
            R"(^hover \d+ (ok|MISMATCH) spot=\S+ hit=\S+ in-scroll=(yes|no)$)",
            R"(^open \d+ \S+ frame=-?\d+\.\d\d,-?\d+\.\d\d,\d+\.\d\d reported=(none|-?\d+\.\d\d,-?\d+\.\d\d,\d+\.\d\d) t=\d+\.\d\d$)",
            R"(^wheel phased events did not move the scroll view; plain deltas from here$)",
            R"(^footprint \d+\.\d \S+$)",
            R"(^footprint \S+ unknown$)",
            R"(^frames total=\d+ long=\d+ worst=\d+\.\d nominal=\d+\.\d$)",
            R"(^drive-frames total=\d+ long=\d+ p95=\d+\.\d p50=\d+\.\d worst=\d+\.\d$)",
            R"(^note .+$)",
            R"(^done$)",
        };
        std::vector<QRegularExpression> made;
        for (const char* pattern : patterns) {
            made.emplace_back(pattern);
        }
        return made;
    }();
    return all;
}

QStringList fields(const QString& line, const QString& name) {
    const QRegularExpression field(name + "=([^ ]+)");
    const auto match = field.match(line);
    return match.hasMatch() ? match.captured(1).split(',') : QStringList{};
}

class PerfDriveProcess : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"home", "bin", "run", "config", "data", "state", "cache", "logs"}) {
            fs::create_directories(dir / folder);
        }
        ::chmod((dir / "run").c_str(), 0700);
        // A login shell that only runs what it is given, with nothing to find.
        test::writeFile(dir / "shell", "#!/bin/sh\nfor last; do :; done\nexec /bin/sh -c \"$last\"\n");
        fs::permissions(dir / "shell", fs::perms::owner_all);
        // Half-size cells: five columns in the window's grid, so a pass over 300 icons takes
        // seconds, not a minute.
        test::writeFile(dir / "config/Korvanta/Korvanta.conf", "[General]\ngridSize=0.5\n");
    }

    void TearDown() override {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(20000);
        }
    }

    // Runs a scenario to its end; gives its "PERF " lines without the prefix.
    std::vector<QString> drive(const fs::path& project, const QString& scenario, bool hovering, const std::string& keep,
                               int status = 0) {
        QProcessEnvironment env = test::isolatedEnvironment(dir.path());
        env.insert("KORVANTA_PERF_DRIVE", scenario);
        env.insert("KORVANTA_PERF_LOG", QString::fromStdString(log().string()));
        if (hovering) {
            env.insert("KORVANTA_PERF_HOVER", "1");
        } else {
            env.remove("KORVANTA_PERF_HOVER");
        }
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("KORVANTA_KEY_SOCKET");
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        env.insert("QSG_RENDER_LOOP", "basic");
        // No logind unless a test serves one: a system bus that is not there.
        env.insert("DBUS_SYSTEM_BUS_ADDRESS",
                   systemBus.isEmpty() ? QString::fromStdString("unix:path=" + (dir / "no-system-bus").string()) : systemBus);
        process.setProcessEnvironment(env);
        // The X server's authority file is the test's own: xvfb-run then makes and removes no
        // folder of its own in /tmp, a removal that now and then failed and ended the run with
        // status 5 after the application had ended well.
        process.start("xvfb-run", {"-a", "-f", QString::fromStdString((dir / "xauthority").string()), "-s",
                                   "-screen 0 1600x1000x24", QStringLiteral(KORVANTA_TEST_BIN_DIR "/Korvanta"),
                                   "--background", "--project", QString::fromStdString(project.string())});
        // The event loop runs meanwhile: a stand-in on the test's bus answers the application.
        const bool ended = test::waitUntil(
            [this] {
                if (whileRunning) {
                    whileRunning();
                }
                return process.state() == QProcess::NotRunning;
            },
            600000);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const std::string errors = process.readAllStandardError().toStdString();
        const fs::path kept = fs::path(KORVANTA_TEST_OUTPUT_DIR) / "perf";
        fs::create_directories(kept);
        test::writeFile(kept / (keep + ".log"), out.toStdString());
        EXPECT_TRUE(ended) << out.toStdString() << errors;
        // A run that wrote an "error" line ends with status 1.
        EXPECT_EQ(process.exitCode(), status) << errors;
        std::vector<QString> lines;
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
            if (line.startsWith("PERF ")) {
                lines.push_back(line.mid(5));
            }
        }
        // Every line reads by its format, and the log holds the same lines.
        for (const QString& line : lines) {
            bool known = false;
            for (const QRegularExpression& format : formats()) {
                known = known || format.match(line).hasMatch();
            }
            EXPECT_TRUE(known) << line.toStdString();
        }
        std::string expectedLog;
        for (const QString& line : lines) {
            expectedLog += "PERF " + line.toStdString() + "\n";
        }
        EXPECT_EQ(test::readFile(log()), expectedLog);
        // Stage times run forwards; a long frame before the first drive has no stage, and every
        // later one names the stage and drive it fell in.
        double last = -1;
        for (const QString& line : lines) {
            if (line.startsWith("stage ")) {
                const double t = fields(line, "t").value(0).toDouble();
                EXPECT_GE(t, last) << line.toStdString();
                last = t;
            } else if (line.startsWith("frame ")) {
                EXPECT_EQ(fields(line, "stage").value(0) == "-", fields(line, "drive").value(0) == "-1") << line.toStdString();
            }
        }
        EXPECT_TRUE(!lines.empty() && lines.front() == "start " + scenario);
        EXPECT_TRUE(!lines.empty() && lines.back() == "done") << out.toStdString() << errors;
        return lines;
    }

    fs::path log() const { return dir / "logs/perf.log"; }

    static std::vector<QString> starting(const std::vector<QString>& lines, const QString& prefix) {
        std::vector<QString> found;
        for (const QString& line : lines) {
            if (line.startsWith(prefix)) {
                found.push_back(line);
            }
        }
        return found;
    }

    // The scrolled lines of a stage go the whole distance, down and back up.
    static void expectFullDistance(const std::vector<QString>& lines) {
        const auto scrolled = starting(lines, "scrolled ");
        ASSERT_FALSE(scrolled.empty());
        ASSERT_EQ(scrolled.size() % 2, 0u);
        for (std::size_t i = 0; i < scrolled.size(); i += 2) {
            const double top = fields(scrolled[i], "from").value(0).toDouble();
            const double bottom = fields(scrolled[i], "to").value(0).toDouble();
            const double distance = fields(scrolled[i], "distance").value(0).toDouble();
            EXPECT_GT(distance, 1000) << scrolled[i].toStdString();
            EXPECT_NEAR(bottom - top, distance, 1) << scrolled[i].toStdString();
            EXPECT_DOUBLE_EQ(fields(scrolled[i + 1], "from").value(0).toDouble(), bottom);
            EXPECT_NEAR(fields(scrolled[i + 1], "to").value(0).toDouble(), top, 1) << scrolled[i + 1].toStdString();
        }
    }

    test::AppFixture app;
    test::TempDir dir;
    QProcess process;
    // The system bus's address; a missing one when empty.
    QString systemBus;
    // Called again and again while the application runs.
    std::function<void()> whileRunning;
};

// Said once when no logind keeps the computer awake.
const QString mayNap = "note logind gave no sleep inhibitor (no system bus): the computer may sleep during the drive";

TEST_F(PerfDriveProcess, WheelGesturesScrollTheGridDownAndBackWithTheRestingPointer) {
    test::makeIconProject(dir / "Tiles", 300, 64);
    const auto lines = drive(dir / "Tiles", "scroll-wheel", true, "scroll-wheel");
    const auto grid = starting(lines, "grid ");
    ASSERT_EQ(grid.size(), 1u);
    EXPECT_EQ(fields(grid[0], "icons").value(0), "300");
    std::vector<QString> stages;
    for (const QString& line : starting(lines, "stage ")) {
        stages.push_back(line.section(' ', 1, 1));
    }
    EXPECT_EQ(stages, (std::vector<QString>{"scroll-down", "scroll-up", "scroll-end"}));
    expectFullDistance(lines);
    const auto wheel = starting(lines, "wheel events=");
    ASSERT_EQ(wheel.size(), 1u);
    // Each pass begins and ends a gesture at least (how many events in all depends on the frame rate).
    EXPECT_GE(fields(wheel[0], "events").value(0).toInt(), 4);
    // Phased events move this grid: no fallback.
    EXPECT_EQ(fields(wheel[0], "phases").value(0), "yes");
    EXPECT_TRUE(starting(lines, "wheel phased").empty());
    const auto hovering = starting(lines, "hover events=");
    ASSERT_EQ(hovering.size(), 1u);
    EXPECT_GT(fields(hovering[0], "events").value(0).toInt(), 0) << "the row under the resting pointer follows the scroll";
    EXPECT_EQ(starting(lines, "frames ").size(), 1u);
    EXPECT_EQ(starting(lines, "footprint ").size(), 1u);
    // No breakdowns outside the memory scenario.
    EXPECT_FALSE(fs::exists(dir / "logs/footprint-end.txt"));
}

TEST_F(PerfDriveProcess, TheMemoryScenarioScrollsOpensAndWritesItsBreakdowns) {
    test::makeIconProject(dir / "Tiles", 300, 64);
    const auto lines = drive(dir / "Tiles", "memory", true, "memory");
    std::vector<QString> footprints;
    for (const QString& line : starting(lines, "footprint ")) {
        footprints.push_back(line.section(' ', 2));
    }
    EXPECT_EQ(footprints, (std::vector<QString>{"start", "scroll", "open", "scroll-again", "end"}));
    for (const char* label : {"start", "scroll", "open", "scroll-again"}) {
        const fs::path file = dir / "logs" / ("footprint-" + std::string(label) + ".txt");
        ASSERT_TRUE(fs::exists(file)) << label;
        const std::string text = test::readFile(file);
        EXPECT_EQ(text.rfind("footprint = RssAnon + RssShmem + VmSwap = ", 0), 0u) << label;
        EXPECT_NE(text.find("/proc/self/smaps_rollup"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir / "logs/footprint-end.txt"));
    expectFullDistance(lines);

    // Ten opens and the first again, each after its hover check, which finds the icon.
    const auto hovers = starting(lines, "hover ");
    std::vector<QString> checks;
    for (const QString& line : hovers) {
        if (!line.startsWith("hover events=")) {
            checks.push_back(line);
        }
    }
    const auto opens = starting(lines, "open ");
    ASSERT_EQ(opens.size(), 11u);
    ASSERT_EQ(checks.size(), 11u);
    for (std::size_t i = 0; i < checks.size(); ++i) {
        EXPECT_EQ(checks[i].section(' ', 2, 2), "ok") << checks[i].toStdString();
    }
    // Before the first open nothing lies over the grid: the point hits an item inside its view.
    // (Later checks may meet the detail view still fading out on a busy machine.)
    EXPECT_TRUE(checks.front().endsWith("in-scroll=yes")) << checks.front().toStdString();
    EXPECT_EQ(opens.front().section(' ', 2, 2), opens.back().section(' ', 2, 2));
    EXPECT_EQ(opens.back().section(' ', 1, 1), "0");
    for (const QString& open : opens) {
        const QStringList computed = fields(open, "frame");
        const QStringList reported = fields(open, "reported");
        ASSERT_EQ(reported.size(), 3) << open.toStdString();
        ASSERT_EQ(computed.size(), 3);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(reported[k].toDouble(), computed[k].toDouble(), 0.5) << open.toStdString();
        }
    }
}

TEST_F(PerfDriveProcess, TheScrollAndOpenScenariosRunTheirOwnStagesOnly) {
    test::makeIconProject(dir / "Tiles", 300, 64);
    const auto scroll = drive(dir / "Tiles", "scroll", false, "scroll");
    std::vector<QString> stages;
    for (const QString& line : starting(scroll, "stage ")) {
        stages.push_back(line.section(' ', 1, 1));
    }
    EXPECT_EQ(stages, (std::vector<QString>{"scroll-down", "scroll-up", "scroll-end"}));
    // By position: both passes land on the range's ends, and there are no wheel events to tell
    // of; without the resting pointer no hover count either.
    expectFullDistance(scroll);
    EXPECT_EQ(starting(scroll, "scrolled ").size(), 2u);
    EXPECT_TRUE(starting(scroll, "wheel ").empty());
    EXPECT_TRUE(starting(scroll, "hover ").empty());
    EXPECT_TRUE(starting(scroll, "open ").empty());
    EXPECT_EQ(starting(scroll, "footprint ").size(), 1u);
    // The drive's own frames are counted apart from the waits around it: some, and fewer than all.
    const auto spread = starting(scroll, "drive-frames ");
    const auto all = starting(scroll, "frames ");
    ASSERT_EQ(spread.size(), 1u);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_GT(fields(spread[0], "total").value(0).toInt(), 0);
    EXPECT_LT(fields(spread[0], "total").value(0).toInt(), fields(all[0], "total").value(0).toInt());

    const auto open = drive(dir / "Tiles", "open", false, "open");
    stages.clear();
    for (const QString& line : starting(open, "stage ")) {
        stages.push_back(line.section(' ', 1, 1));
    }
    EXPECT_EQ(stages, (std::vector<QString>{"open", "open-end"}));
    EXPECT_TRUE(starting(open, "scrolled ").empty());
    // The hover check comes before every open, with the pointer resting or not, and the grid
    // finds each icon at its cell's centre.
    const auto opens = starting(open, "open ");
    ASSERT_EQ(opens.size(), 11u);
    std::vector<QString> order;
    for (const QString& line : open) {
        if (line.startsWith("hover ") || line.startsWith("open ")) {
            order.push_back(line.section(' ', 0, 1));
        }
    }
    ASSERT_EQ(order.size(), 22u);
    for (std::size_t i = 0; i < order.size(); i += 2) {
        const QString position = QString::number(i / 2 == 10 ? 0 : i / 2);
        EXPECT_EQ(order[i], "hover " + position);
        EXPECT_EQ(order[i + 1], "open " + position);
    }
    for (const QString& line : starting(open, "hover ")) {
        EXPECT_EQ(line.section(' ', 2, 2), "ok") << line.toStdString();
    }
    // The icons open in the grid's order, newest first: ten different ones, then the first.
    std::vector<QString> ids;
    for (const QString& line : opens) {
        ids.push_back(line.section(' ', 2, 2));
    }
    EXPECT_EQ(ids.front(), ids.back());
    EXPECT_EQ(std::set<QString>(ids.begin(), ids.end()).size(), 10u);
    // Without a resting pointer the grid still reports the opened icon's cell (it is lifted
    // into the detail view), where the drive computed it.
    for (const QString& line : opens) {
        const QStringList computed = fields(line, "frame");
        const QStringList reported = fields(line, "reported");
        ASSERT_EQ(computed.size(), 3);
        ASSERT_EQ(reported.size(), 3) << line.toStdString();
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(reported[k].toDouble(), computed[k].toDouble(), 0.5) << line.toStdString();
        }
    }
}

TEST_F(PerfDriveProcess, AnUnknownNameAndATooSmallProjectEndWithTheirErrors) {
    test::makeIconProject(dir / "Tiles", 300, 64);
    const auto unknown = drive(dir / "Tiles", "sideways", false, "unknown", 1);
    ASSERT_GE(unknown.size(), 6u);
    const std::vector<QString> closing(unknown.end() - 5, unknown.end());
    EXPECT_EQ(closing[0], "error unknown scenario sideways");
    EXPECT_TRUE(closing[1].startsWith("frames total="));
    // No drive ran: none of its frames were counted.
    EXPECT_EQ(closing[2], "drive-frames total=0 long=0 p95=0.0 p50=0.0 worst=0.0");
    EXPECT_TRUE(closing[3].startsWith("footprint ") && closing[3].endsWith(" end"));
    EXPECT_EQ(closing[4], "done");

    test::makeIconProject(dir / "Few", 3, 64);
    const auto small = drive(dir / "Few", "scroll", false, "too-small", 1);
    EXPECT_EQ(small, (std::vector<QString>{"start scroll", mayNap, "error the grid's scroll view was not found", "done"}));
}

// The drive holds logind's idle and sleep inhibitor from its start until it quits.
TEST_F(PerfDriveProcess, TheComputerStaysAwakeWhileTheDriveRuns) {
    test::makeIconProject(dir / "Few", 3, 64);
    fs::create_directories(dir / "system-bus");
    test::PrivateBus bus(dir / "system-bus");
    test::LogindStandIn logind(bus.address(), QStringLiteral("logind"));
    systemBus = bus.address();
    // The inhibitor is given back before the run says "done", while the application still runs:
    // looked at when that line shows in the log. (A run whose "done" is first seen after the end
    // has nothing to tell apart: the end closes every descriptor.)
    std::optional<bool> releasedAtDone;
    whileRunning = [&] {
        if (!releasedAtDone && fs::exists(log()) && test::readFile(log()).find("PERF done\n") != std::string::npos) {
            releasedAtDone = logind.released(0);
        }
    };
    const auto lines = drive(dir / "Few", "scroll", false, "awake", 1);
    EXPECT_EQ(lines, (std::vector<QString>{"start scroll", "error the grid's scroll view was not found", "done"}));
    ASSERT_EQ(logind.calls.size(), 1u);
    EXPECT_EQ(logind.calls[0].member, "Inhibit");
    EXPECT_EQ(logind.calls[0].arguments, (QStringList{"idle:sleep", "Korvanta", "Korvanta perf drive", "block"}));
    EXPECT_TRUE(releasedAtDone.value_or(true)) << "still held when the run said \"done\"";
    EXPECT_TRUE(logind.released(0));
}

} // namespace
} // namespace korvanta::app
