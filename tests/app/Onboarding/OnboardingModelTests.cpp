#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <QSettings>
#include <QSignalSpy>

#include "app/Onboarding/OnboardingModel.hpp"
#include "tests/support/TestSupport.hpp"

namespace korvanta::app {
namespace {

using Step = OnboardingModel::Step;

class OnboardingModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings = std::make_unique<QSettings>(QString::fromStdString((dir.path() / "settings.ini").string()),
                                               QSettings::IniFormat);
        model = std::make_unique<OnboardingModel>(*settings);
    }

    // Signals seen since the spies were made, as "shown step forward finished" counts.
    struct Spies {
        explicit Spies(OnboardingModel& model)
            : shown(&model, &OnboardingModel::shownChanged), step(&model, &OnboardingModel::stepChanged),
              forward(&model, &OnboardingModel::forwardChanged), finished(&model, &OnboardingModel::finished) {}
        std::string counts() const {
            return std::to_string(shown.count()) + " " + std::to_string(step.count()) + " " +
                   std::to_string(forward.count()) + " " + std::to_string(finished.count());
        }
        QSignalSpy shown, step, forward, finished;
    };

    void walkTo(Step step) {
        model->present();
        while (model->step() != step) {
            model->next();
        }
    }

    test::TempDir dir;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<OnboardingModel> model;
};

TEST_F(OnboardingModelTest, ANewModelIsHiddenOnTheWelcomePageMovingForward) {
    EXPECT_FALSE(model->shown());
    EXPECT_EQ(model->step(), Step::welcome);
    EXPECT_TRUE(model->forward());
    EXPECT_EQ(model->index(), 0);
    EXPECT_EQ(model->stepLabel(), "Step 1 of 4");
    EXPECT_FALSE(OnboardingModel::done(*settings));
}

// Each move from a page, with what it leaves and which signals it sends (shown step forward finished).
TEST_F(OnboardingModelTest, MovesChangeOnlyWhatTheyChangeAndSignalOnlyThat) {
    struct Case {
        const char* name;
        Step from;
        bool fromForward;
        void (OnboardingModel::*move)();
        bool shown;
        Step step;
        bool forward;
        const char* notified;
        bool done;
    };
    const Case cases[] = {
        {"next from welcome", Step::welcome, true, &OnboardingModel::next, true, Step::requirements, true, "0 1 0 0", false},
        {"next from results", Step::results, true, &OnboardingModel::next, true, Step::thanks, true, "0 1 0 0", false},
        {"next after a move back", Step::requirements, false, &OnboardingModel::next, true, Step::results, true, "0 1 1 0", false},
        {"next on the last page finishes", Step::thanks, true, &OnboardingModel::next, false, Step::thanks, true, "1 0 0 1", true},
        {"back on welcome does nothing", Step::welcome, true, &OnboardingModel::back, true, Step::welcome, true, "0 0 0 0", false},
        {"back from results", Step::results, true, &OnboardingModel::back, true, Step::requirements, false, "0 1 1 0", false},
        {"back twice keeps the direction", Step::results, false, &OnboardingModel::back, true, Step::requirements, false, "0 1 0 0", false},
        {"present from results", Step::results, false, &OnboardingModel::present, true, Step::welcome, true, "0 1 1 0", false},
        {"present on welcome changes nothing", Step::welcome, true, &OnboardingModel::present, true, Step::welcome, true, "0 0 0 0", false},
        {"finish keeps the page", Step::results, true, &OnboardingModel::finish, false, Step::results, true, "1 0 0 1", true},
    };
    for (const auto& c : cases) {
        settings->clear();
        model = std::make_unique<OnboardingModel>(*settings);
        walkTo(c.from);
        if (!c.fromForward) {
            model->next();
            model->back();
            ASSERT_EQ(model->step(), c.from) << c.name;
        }
        Spies spies(*model);
        (model.get()->*c.move)();
        EXPECT_EQ(model->shown(), c.shown) << c.name;
        EXPECT_EQ(model->step(), c.step) << c.name;
        EXPECT_EQ(model->forward(), c.forward) << c.name;
        EXPECT_EQ(spies.counts(), c.notified) << c.name;
        EXPECT_EQ(OnboardingModel::done(*settings), c.done) << c.name;
    }
}

TEST(OnboardingTurn, TheNewPageSlidesInFromTheSideItComesFromUnlessMotionIsReduced) {
    using Turn = OnboardingModel::Turn;
    struct Case {
        const char* what;
        bool forward;
        bool reduced;
        bool replacing;
        bool launching;
        Turn turn;
    };
    const Case cases[] = {
        {"the first page as the window comes in", true, false, false, true, {2, false, 0, 0, 0.25}},
        {"the first page as the window comes in, reduced", true, true, false, true, {2, false, 0, 0, 0}},
        {"the first page of a later showing", true, false, false, false, {2, false, 0, 0, 0}},
        {"onwards", true, false, true, false, {2, true, 28, 140, 0}},
        {"back", false, false, true, false, {2, true, -28, 140, 0}},
        {"onwards, reduced: no slide, a longer fade", true, true, true, false, {2, true, 0, 200, 0}},
        {"back, reduced", false, true, true, false, {2, true, 0, 200, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OnboardingModel::turnTo(2, c.forward, c.reduced, c.replacing, c.launching), c.turn) << c.what;
    }
}

TEST_F(OnboardingModelTest, TheTurnFollowsThePageAndTheDirection) {
    walkTo(Step::results);
    QVariantMap turn = model->turn(false, true, false);
    EXPECT_EQ(turn.value("page").toInt(), 2);
    EXPECT_EQ(turn.value("offset").toDouble(), 28);
    model->back();
    turn = model->turn(false, true, false);
    EXPECT_EQ(turn.value("page").toInt(), 1);
    EXPECT_EQ(turn.value("offset").toDouble(), -28);
    EXPECT_EQ(turn.value("leave").toInt(), 140);
    EXPECT_TRUE(turn.value("slides").toBool());
}

TEST_F(OnboardingModelTest, PresentingAHiddenModelOnWelcomeChangesOnlyShown) {
    Spies spies(*model);
    model->present();
    EXPECT_TRUE(model->shown());
    EXPECT_EQ(spies.counts(), "1 0 0 0");
}

TEST_F(OnboardingModelTest, TheDirectionIsWrittenBeforeThePage) {
    walkTo(Step::results);
    bool forwardAtStepChange = true;
    QObject::connect(model.get(), &OnboardingModel::stepChanged, [&] { forwardAtStepChange = model->forward(); });
    model->back();
    EXPECT_FALSE(forwardAtStepChange);
}

TEST_F(OnboardingModelTest, AWalkThroughRecordsTheFlagWhereTheNextLaunchReadsItAndCanRunAgain) {
    model->present();
    for (int i = 0; i < 3; ++i) {
        model->next();
    }
    EXPECT_EQ(model->step(), Step::thanks);
    EXPECT_EQ(model->index(), 3);
    EXPECT_TRUE(model->forward());
    EXPECT_EQ(model->stepLabel(), "Step 4 of 4");
    EXPECT_FALSE(OnboardingModel::done(*settings));
    model->next();
    EXPECT_FALSE(model->shown());

    QSettings reread(settings->fileName(), QSettings::IniFormat);
    EXPECT_TRUE(OnboardingModel::done(reread)) << "written to the file, not only kept in memory";

    // The menu command opens it again at the start; the flag never goes back. Shown again after
    // it was finished, it is a replay (Escape leaves it); the first showing is none.
    EXPECT_FALSE(model->replay());
    model->present();
    EXPECT_TRUE(model->shown());
    EXPECT_TRUE(model->replay());
    EXPECT_EQ(model->step(), Step::welcome);
    EXPECT_TRUE(OnboardingModel::done(*settings));
    model->finish();
    EXPECT_FALSE(model->shown());
    EXPECT_TRUE(OnboardingModel::done(*settings));
}

TEST_F(OnboardingModelTest, AFirstShowingIsNoReplayEvenWhenPresentedAgainMidWay) {
    model->present();
    EXPECT_FALSE(model->replay());
    model->next();
    model->present();
    EXPECT_FALSE(model->replay()) << "still the first showing";
    EXPECT_EQ(model->step(), Step::welcome);
}

TEST_F(OnboardingModelTest, TheFlagReadsBackFromTheSettingsFile) {
    struct Case {
        const char* name;
        QVariant value;
        bool done;
    };
    for (const auto& c : {Case{"absent", QVariant(), false}, Case{"true", QVariant(true), true},
                          Case{"false", QVariant(false), false}, Case{"written as text", QVariant("true"), true}}) {
        settings->clear();
        if (c.value.isValid()) {
            settings->setValue("onboardingDone", c.value);
        }
        settings->sync();
        QSettings reread(settings->fileName(), QSettings::IniFormat);
        EXPECT_EQ(OnboardingModel::done(reread), c.done) << c.name;
    }
}

} // namespace
} // namespace korvanta::app
