/*
 * Checks when animations are reduced and how long they last otherwise. The decision is tested
 * first as a pure function of three sources, then through Motion objects whose environment and
 * PATH are replaced for the test, so the desktop's real settings cannot leak in. Durations go in
 * as seconds and come out as whole milliseconds. The spring tests cover the raw curve over time
 * and the easing curve built from it.
 */
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/app/Support/EventLoop.hpp"
#include "app/Look/Motion.hpp"

using korvanta::app::Motion;

namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // The old value is read in the initializers, before the body overwrites it.
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    const char* name_;
    QByteArray old_;
    // qgetenv gives an empty array for an unset variable as well as an empty one, so this tells
    // the destructor whether to restore or unset.
    bool had_;
};

} // namespace

TEST(MotionTest, TheFlagComesFromEnvironmentThenSettingThenGnome) {
    struct Case {
        const char* environment;
        std::optional<bool> setting;
        std::optional<bool> gnomeAnimations;
        bool reduced;
    };
    // The GNOME value has the opposite sense to the other two: animations off (false) means
    // reduced. An empty environment value passes the decision on, and with no source at all motion
    // is not reduced.
    const Case cases[] = {
        {"", std::nullopt, std::nullopt, false},
        {"1", std::nullopt, std::nullopt, true},
        {"yes", false, true, true},
        {"off", true, false, false},
        {"0", std::nullopt, false, false},
        {"maybe", true, std::nullopt, true},  // unreadable: the next source decides
        {"", false, false, false},
        {"", std::nullopt, false, true},
        {"", std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Motion::decide(c.environment, c.setting, c.gnomeAnimations), c.reduced) << c.environment;
    }
}

TEST(MotionTest, ReducedMotionMakesEveryDurationZero) {
    QTemporaryDir home;
    ScopedEnv path("PATH", home.path().toUtf8());  // no gsettings to ask
    {
        ScopedEnv reduce("KORVANTA_REDUCE_MOTION", "1");
        Motion motion(nullptr);
        EXPECT_TRUE(motion.reduced());
        EXPECT_EQ(motion.duration(0.4), 0);
        EXPECT_EQ(motion.springDuration(0.25, 0.85), 0);
    }
    ScopedEnv reduce("KORVANTA_REDUCE_MOTION", "");
    Motion motion(nullptr);
    motion.setSetting(std::nullopt);
    EXPECT_FALSE(motion.reduced());
    EXPECT_EQ(motion.duration(0.4), 400);
    EXPECT_EQ(motion.duration(0.12), 120);
    // Attached while motion is not reduced, so the one signal counted is the switch to true.
    QSignalSpy changed(&motion, &Motion::reducedChanged);
    motion.setSetting(true);
    EXPECT_TRUE(motion.reduced());
    EXPECT_EQ(changed.count(), 1);
    motion.setSetting(std::nullopt);
    EXPECT_FALSE(motion.reduced());
}

TEST(MotionTest, GnomeAnimationsOffReducesMotion) {
    QTemporaryDir bin;
    const QString script = bin.filePath("gsettings");
    {
        // The inner block closes the file before it is run: the script is flushed by then, and
        // Linux refuses to execute a file still open for writing.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Answers like GNOME does when animations are switched off.
        file.write("#!/bin/sh\n[ \"$2\" = org.gnome.desktop.interface ] && [ \"$3\" = enable-animations ] && echo false\n");
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The temporary folder comes first, so this script is found ahead of an installed gsettings.
    ScopedEnv path("PATH", bin.path().toUtf8() + ":/usr/bin:/bin");
    ScopedEnv reduce("KORVANTA_REDUCE_MOTION", "");
    Motion motion(nullptr);
    // Nothing is asked until the application asks.
    korvanta::test::pump(300);
    EXPECT_FALSE(motion.reduced());
    motion.askDesktop();
    // The answer comes from another process, so the event loop has to run until it arrives.
    EXPECT_TRUE(korvanta::test::waitUntil([&] { return motion.reduced(); }));
}

TEST(MotionTest, SpringsStartAtRestAndSettleAtTheirEnd) {
    for (const double damping : {0.85, 1.0, 0.6}) {
        EXPECT_DOUBLE_EQ(Motion::springValue(0.25, damping, 0), 0);
        const double settle = Motion::settleSeconds(0.25, damping);
        EXPECT_GT(settle, 0.1);
        EXPECT_LT(settle, 2.0);
        EXPECT_NEAR(Motion::springValue(0.25, damping, settle), 1, 0.001);
    }
    // An under-damped spring overshoots a little; response only scales time.
    double peak = 0;
    // At damping 0.85 a standard spring overshoots by exp(-π·0.85/√(1-0.85²)), about 0.6 percent,
    // so the peak should lie near 1.006.
    for (double t = 0; t < 1; t += 0.001) {
        peak = std::max(peak, Motion::springValue(0.28, 0.85, t));
    }
    EXPECT_GT(peak, 1.0);
    EXPECT_LT(peak, 1.02);
    EXPECT_NEAR(Motion::settleSeconds(0.5, 0.85), 2 * Motion::settleSeconds(0.25, 0.85), 0.01);

    QTemporaryDir empty;
    ScopedEnv path("PATH", empty.path().toUtf8());
    // An explicit "0" settles the decision; reduced motion would make springDuration zero.
    ScopedEnv reduce("KORVANTA_REDUCE_MOTION", "0");
    Motion motion(nullptr);
    const QEasingCurve curve = motion.spring(0.25, 0.85);
    EXPECT_NEAR(curve.valueForProgress(0), 0, 1e-9);
    // The easing curve must end at 1 almost exactly, while the raw spring at its settle time may
    // be off by 0.001.
    EXPECT_NEAR(curve.valueForProgress(1), 1, 1e-9);
    EXPECT_GT(curve.valueForProgress(0.3), 0.5);
    EXPECT_EQ(motion.springDuration(0.25, 0.85), static_cast<int>(std::lround(Motion::settleSeconds(0.25, 0.85) * 1000)));
}
