#include "app/Detail/DetailCarousel.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <QAbstractItemModelTester>
#include <QEvent>
#include <QProcess>

#include "app/Detail/BuildSlotText.hpp"
#include "core/Build/BuildRecord.hpp"
#include "core/Build/BuildRun.hpp"
#include "core/Process/ProcessTree.hpp"
#include "tests/app/Support/ProjectFixture.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

const std::string set = "set-001";

// The carousel's scroll view: an object with a content offset that reports each change back to
// the carousel, as the view's Flickable does.
class ScrollView : public QObject {
public:
    explicit ScrollView(DetailCarousel& carousel) : carousel_(carousel) {
        setProperty("contentY", 0.0);
        installEventFilter(this);
    }
    double y() const { return property("contentY").toDouble(); }
    // The user scrolls.
    void drag(double y) { setProperty("contentY", y); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::DynamicPropertyChange) {
            carousel_.scrolled(y());
        }
        return false;
    }

private:
    DetailCarousel& carousel_;
};

class DetailCarouselTest : public test::ProjectFixture {
protected:
    void SetUp() override {
        ProjectFixture::SetUp();
        addIcon(set, "sun");
        addIcon(set, "moon", 1'700'000'100);
    }

    fs::path folder(const std::string& direction) const { return store->buildFolder(set, "sun", direction); }

    // A finished build with a hero, two renditions, one layer and, when given, a package path.
    void writeFinished(const std::string& direction, const std::string& package) {
        test::writeFile(folder(direction) / "out/renders/Default.png", "hero");
        test::writeFile(folder(direction) / "out/renders/Dark.png", "dark");
        test::writeFile(folder(direction) / "out/layers/one.png", "layer");
        fs::create_directories(folder(direction) / "out/Sun.icon");
        BuildRecord::Made made;
        made.round = 1;
        made.package = package;
        made.hero = "out/renders/Default.png";
        made.renders = {{"Default", "out/renders/Default.png"}, {"Dark", "out/renders/Dark.png"}};
        BuildLayer layer;
        layer.name = "one";
        layer.image = "out/layers/one.png";
        made.layers = {layer};
        store->writeBuildRecord(BuildRecord("icon.png", "0.8.9", "layers", {"draw", "pack"}, std::nullopt,
                                            StateCoding::now(), made),
                                set, "sun", direction);
    }

    // A build whose run names a live process at the given stage, with no picture yet.
    void writeRunning(const std::string& direction, const std::string& stage) {
        builder.start("/bin/sleep", {"600"});
        ASSERT_TRUE(builder.waitForStarted());
        auto pid = static_cast<std::int32_t>(builder.processId());
        auto info = ProcessTree::info(pid);
        ASSERT_TRUE(info);
        fs::create_directories(folder(direction));
        store->writeBuildRun(BuildRun(BuildRun::State::running, stage, {stage}, std::nullopt, pid, std::nullopt, 1,
                                      info->started, StateCoding::now()),
                             set, "sun", direction);
    }

    void TearDown() override {
        builder.kill();
        builder.waitForFinished();
    }

    // A carousel 1000 by 800 pt at scale 2 with reduced motion, shown through `view`, over `model`.
    static void place(DetailCarousel& carousel, ScrollView& view, ProjectModel* model) {
        carousel.setView(&view);
        carousel.setReduceMotion(true);
        carousel.setWidth(1000);
        carousel.setHeight(800);
        carousel.setScale(2);
        carousel.setProject(model);
    }

    // Opens the icon and waits until the carousel shows `count` slots.
    void openSun(ProjectModel& model, DetailCarousel& carousel, int count) {
        auto icon = model.icon(set, "sun");
        ASSERT_TRUE(icon);
        model.open(*icon, std::nullopt);
        ASSERT_TRUE(test::waitUntil([&] { return carousel.live() && carousel.cells().count() == count; }))
            << carousel.cells().count();
    }

    QProcess builder;
};

TEST_F(DetailCarouselTest, KeysStepThroughTheSlotsAndTheRulesFollowTheBuilds) {
    writeFinished("main", "out/Sun.icon");
    writeFinished("bold", "../../x.icon");
    writeRunning("soft", "fit");
    auto model = openLoaded();
    DetailCarousel carousel;
    QAbstractItemModelTester tester(&carousel.cells(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ScrollView view(carousel);
    place(carousel, view, model.get());
    test::pump(20);
    EXPECT_FALSE(carousel.live());
    EXPECT_EQ(carousel.cells().count(), 1);

    openSun(*model, carousel, 4);
    const auto& rows = carousel.cells().rows();
    EXPECT_EQ(rows[0].key, QStringLiteral("concept"));
    EXPECT_EQ(rows[0].accessibleName, QStringLiteral("sun, concept"));
    ASSERT_TRUE(rows[0].image);
    EXPECT_EQ(rows[0].image->pixels, 1254);
    const DetailSlot& running = rows[3];
    EXPECT_EQ(running.key, QStringLiteral("build:soft"));
    EXPECT_TRUE(running.running);
    EXPECT_FALSE(running.hasHero);
    EXPECT_EQ(running.badge, QStringLiteral("Fitting layers"));
    EXPECT_EQ(running.accessibleName, QStringLiteral("sun, soft build, fitting layers"));
    EXPECT_EQ(rows[1].accessibleName, QStringLiteral("sun, build"));
    EXPECT_TRUE(rows[1].hasRenders);
    EXPECT_TRUE(rows[1].hasLayers);
    EXPECT_TRUE(carousel.scrollable());
    EXPECT_EQ(carousel.focus(), 0);

    // Three Downs before the carousel hears of them: three slots at once.
    model->stepSlot(1);
    model->stepSlot(1);
    model->stepSlot(1);
    ASSERT_TRUE(test::waitUntil([&] { return carousel.focus() == 3; }));
    EXPECT_NEAR(view.y(), 602.4 * 3 - 98.8, 0.01);
    // Clamped at the last slot.
    model->stepSlot(1);
    test::pump(20);
    EXPECT_EQ(carousel.focus(), 3);
    model->stepSlot(-1);
    ASSERT_TRUE(test::waitUntil([&] { return carousel.focus() == 2; }));
    EXPECT_NEAR(view.y(), 602.4 * 2 - 98.8, 0.01);

    // A resize keeps the focused slot centred.
    carousel.setHeight(900);
    EXPECT_NEAR(view.y(), carousel.slotHeight() * 2 - carousel.margin(), 0.01);
    carousel.setHeight(800);

    // The user scrolls to rest near the first build: it becomes the focused slot once idle,
    // without a snap.
    view.drag(602.4 - 98.8 + 40);
    EXPECT_EQ(carousel.focus(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return carousel.focus() == 1; }));
    EXPECT_NEAR(view.y(), 602.4 - 98.8 + 40, 0.01);

    // The running build ends and goes away while focused on it: the new last slot takes over.
    model->stepSlot(1);
    model->stepSlot(1);
    ASSERT_TRUE(test::waitUntil([&] { return carousel.focus() == 3; }));
    builder.kill();
    builder.waitForFinished();
    fs::remove_all(folder("soft"));
    model->buildsChanged({set + "/sun"}, false);
    ASSERT_TRUE(test::waitUntil([&] { return carousel.cells().count() == 3; }));
    EXPECT_EQ(carousel.focus(), 2);
    EXPECT_NEAR(view.y(), 602.4 * 2 - 98.8, 0.01);

    // Another icon (the newer moon, before the sun) opens on its concept slot.
    model->showNeighbor(-1);
    ASSERT_TRUE(test::waitUntil([&] { return carousel.focus() == 0 && carousel.cells().count() == 1; }));
    EXPECT_NEAR(view.y(), -98.8, 0.01);
    EXPECT_FALSE(carousel.scrollable());
    EXPECT_EQ(carousel.cells().rows()[0].accessibleName, QStringLiteral("moon, concept"));
}

TEST_F(DetailCarouselTest, ABuildThatStartsWhileItsIconIsOpenIsReachedByKeysAClickAndAfterScrolling) {
    auto model = openLoaded();
    DetailCarousel carousel;
    QAbstractItemModelTester tester(&carousel.cells(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ScrollView view(carousel);
    place(carousel, view, model.get());
    openSun(*model, carousel, 1);
    EXPECT_FALSE(carousel.scrollable());
    // A click on the lone concept slot changes nothing.
    carousel.showSlot(0);
    carousel.showSlot(1);
    EXPECT_EQ(carousel.focus(), 0);

    // The build starts: its slot comes below the concept, which stays in front.
    writeRunning("main", "draw");
    model->buildsChanged({set + "/sun"}, false);
    ASSERT_TRUE(test::waitUntil([&] { return carousel.cells().count() == 2 && carousel.scrollable(); }));
    EXPECT_EQ(carousel.focus(), 0);
    EXPECT_NEAR(view.y(), -98.8, 0.01);

    // Down reaches it, Up goes back.
    model->stepSlot(1);
    ASSERT_TRUE(test::waitUntil([&] { return carousel.focus() == 1; }));
    EXPECT_NEAR(view.y(), 602.4 - 98.8, 0.01);
    model->stepSlot(-1);
    ASSERT_TRUE(test::waitUntil([&] { return carousel.focus() == 0; }));

    // A click on the peeking slot brings it to the front; one past the slots does nothing.
    carousel.showSlot(1);
    EXPECT_EQ(carousel.focus(), 1);
    EXPECT_NEAR(view.y(), 602.4 - 98.8, 0.01);
    carousel.showSlot(2);
    carousel.showSlot(-1);
    EXPECT_EQ(carousel.focus(), 1);

    // Down right after the user scrolled, its eased move under way when scrolling would have come
    // to rest: the rest the scroll left pending does not take the focus back.
    carousel.setReduceMotion(false);
    double clock = 100;
    carousel.scroller().now = [&clock] { return clock; };
    model->stepSlot(-1);
    ASSERT_TRUE(test::waitUntil([&] { return carousel.focus() == 0; }));
    clock += 1;
    ASSERT_TRUE(test::waitUntil([&] { return !carousel.scroller().animating(); }));
    view.drag(-98.8 + 10);
    model->stepSlot(1);
    ASSERT_TRUE(test::waitUntil([&] { return carousel.focus() == 1; }));
    test::pump(DetailCarousel::idleMilliseconds * 3);
    EXPECT_EQ(carousel.focus(), 1);
    clock += 1;
    ASSERT_TRUE(test::waitUntil([&] { return !carousel.scroller().animating(); }));
    EXPECT_NEAR(view.y(), 602.4 - 98.8, 0.01);
    EXPECT_EQ(carousel.focus(), 1);
}

TEST_F(DetailCarouselTest, MenusOpenOnlyAPackageInsideItsBuildAndShowFailures) {
    writeFinished("main", "out/Sun.icon");
    writeFinished("bold", "../../x.icon");
    fs::create_directories(folder("bold") / "../../x.icon");
    writeRunning("soft", "draw");
    auto model = openLoaded();
    DetailCarousel carousel;
    std::vector<fs::path> opened;
    std::vector<fs::path> revealed;
    std::function<void(FileReveal::Way)> finish;
    carousel.open = [&](const fs::path& item, FileReveal::Options options) {
        opened.push_back(item);
        finish = options.done;
    };
    carousel.reveal = [&](const fs::path& item) { revealed.push_back(item); };
    carousel.setProject(model.get());
    openSun(*model, carousel, 4);

    auto titles = [&](const QString& key) {
        std::vector<std::string> list;
        for (const auto& item : carousel.menuItems(key)) {
            list.push_back(item.divider() ? "-" : item.title + (item.enabled ? "" : " (off)"));
        }
        return list;
    };
    using Titles = std::vector<std::string>;
    EXPECT_EQ(titles("build:main"), (Titles{"Open Package", "Show in File Manager", "-", "Remove"}));
    EXPECT_EQ(titles("build:bold"), (Titles{"Show in File Manager", "-", "Remove"}));
    EXPECT_EQ(titles("build:soft"), (Titles{"Show in File Manager", "-", "Remove (off)"}));
    EXPECT_EQ(titles("concept"), (Titles{"Show Prompt", "Preview as Window Icon"}));
    EXPECT_TRUE(titles("build:gone").empty());

    const int openPackage = static_cast<int>(DetailMenu::Action::openPackage);
    // The build whose package leads out of its folder offers no opening, and asking anyway
    // opens nothing.
    carousel.trigger(openPackage, QStringLiteral("build:bold"));
    EXPECT_TRUE(opened.empty());
    carousel.trigger(static_cast<int>(DetailMenu::Action::revealFolder), QStringLiteral("build:bold"));
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0], folder("bold"));

    carousel.trigger(openPackage, QStringLiteral("build:main"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], fs::canonical(folder("main") / "out/Sun.icon"));
    ASSERT_TRUE(finish);
    finish(FileReveal::Way::failed);
    ASSERT_TRUE(model->notice());
    EXPECT_EQ(*model->notice(), "Couldn't open Sun.icon: no application took it");

    // A running build is not removed; "Show Prompt" opens the popover.
    carousel.trigger(static_cast<int>(DetailMenu::Action::remove), QStringLiteral("build:soft"));
    test::pump(50);
    EXPECT_TRUE(fs::exists(folder("soft")));
    carousel.trigger(static_cast<int>(DetailMenu::Action::showPrompt), QStringLiteral("concept"));
    ASSERT_TRUE(test::waitUntil([&] { return carousel.promptShown(); }));
    EXPECT_EQ(carousel.promptCopy().prompt(), QStringLiteral("a sun"));
    EXPECT_TRUE(carousel.promptCopy().hasPrompt());
}

// A menu holds on to the icon and the build it was opened for: once another icon is on screen or
// the build went, it closes and a choice does nothing.
TEST_F(DetailCarouselTest, AMenuWhoseIconOrBuildWentClosesAndDoesNothing) {
    writeFinished("main", "out/Sun.icon");
    auto model = openLoaded();
    DetailCarousel carousel;
    std::vector<fs::path> revealed;
    carousel.reveal = [&](const fs::path& item) { revealed.push_back(item); };
    carousel.open = [](const fs::path&, FileReveal::Options) {};
    carousel.setProject(model.get());
    openSun(*model, carousel, 2);
    const auto choose = [&](const std::string& title) {
        const auto& entries = carousel.menuContent()->entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].title.toStdString() == title) {
                carousel.menuContent()->trigger(static_cast<int>(i));
                return true;
            }
        }
        return false;
    };
    QSignalSpy gone(&carousel, &DetailCarousel::menuGone);

    // The build's menu, then its folder goes from the disk.
    ASSERT_TRUE(carousel.prepareMenu(QStringLiteral("build:main")));
    fs::remove_all(folder("main"));
    ASSERT_TRUE(test::waitUntil([&] { return carousel.cells().count() == 1; }));
    EXPECT_EQ(gone.count(), 1);
    ASSERT_TRUE(choose("Show in File Manager"));
    EXPECT_TRUE(revealed.empty());

    // The concept's menu of the sun, then the moon comes on screen: "Show Prompt" shows nothing.
    ASSERT_TRUE(carousel.prepareMenu(QStringLiteral("concept")));
    model->open(*model->icon(set, "moon"), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return gone.count() == 2; }));
    ASSERT_TRUE(choose("Show Prompt"));
    test::pump(100);
    EXPECT_FALSE(carousel.promptShown());

    // A menu whose icon stays acts.
    ASSERT_TRUE(carousel.prepareMenu(QStringLiteral("concept")));
    ASSERT_TRUE(choose("Show Prompt"));
    ASSERT_TRUE(test::waitUntil([&] { return carousel.promptShown(); }));
    EXPECT_EQ(carousel.promptCopy().prompt(), QStringLiteral("a moon"));
}

TEST_F(DetailCarouselTest, FlightsLandAtOnceAndGoingBackLeavesTheScreen) {
    writeFinished("main", "out/Sun.icon");
    auto model = openLoaded();
    model->show(Route::ofSet(set));
    DetailCarousel carousel;
    ScrollView view(carousel);
    carousel.setView(&view);
    carousel.setReduceMotion(true);
    carousel.setWidth(1000);
    carousel.setHeight(800);
    carousel.setProject(model.get());
    auto icon = model->icon(set, "sun");
    ASSERT_TRUE(icon);
    model->open(*icon, CellFrame{10, 10, 100, 100});
    ASSERT_TRUE(model->flight());
    ASSERT_TRUE(test::waitUntil([&] { return !model->flight() && carousel.cells().count() == 2; }));
    EXPECT_TRUE(carousel.live());
    EXPECT_TRUE(carousel.backShown());
    model->stepSlot(1);
    ASSERT_TRUE(test::waitUntil([&] { return carousel.focus() == 1; }));

    // Back: the carousel returns to the concept slot, the flight home lands and the view leaves.
    model->setCellFrames(std::make_pair(set + "/sun", CellFrame{10, 10, 100, 100}), std::nullopt);
    model->back();
    ASSERT_TRUE(test::waitUntil([&] { return !carousel.live(); }));
    EXPECT_FALSE(model->flight());
    EXPECT_EQ(carousel.focus(), 0);
    EXPECT_EQ(carousel.rules().target(), CarouselSlot::conceptSlot());
    EXPECT_NEAR(view.y(), -carousel.margin(), 0.01);
}

TEST_F(DetailCarouselTest, ADrawnFlightFliesFromItsCellTurnsRoundOnBackAndLandsOnceAtItsEnd) {
    auto model = openLoaded();
    model->show(Route::ofSet(set));
    DetailCarousel carousel;
    ScrollView view(carousel);
    carousel.setView(&view);
    carousel.setWidth(1000);
    carousel.setHeight(800);
    FlightDriver& driver = carousel.flightDriver();
    driver.setDrawn(true);
    struct Start {
        QString flight;
        double from;
        double to;
        int milliseconds;
    };
    std::vector<Start> starts;
    QObject::connect(&driver, &FlightDriver::started,
                     [&](const QString& flight, double from, double to, int milliseconds, const QEasingCurve&) {
                         starts.push_back({flight, from, to, milliseconds});
                     });
    carousel.setProject(model.get());
    auto icon = model->icon(set, "sun");
    ASSERT_TRUE(icon);

    // From the keyboard: no flight, nothing to animate, the render at home.
    model->open(*icon, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return carousel.live(); }));
    EXPECT_TRUE(starts.empty());
    EXPECT_FALSE(driver.flying());
    EXPECT_EQ(driver.scale(), 1);
    // Going back with no cell in sight: the render fades out where it is, then lands.
    model->back();
    ASSERT_TRUE(test::waitUntil([&] { return !starts.empty(); }));
    EXPECT_EQ(starts.back().from, 1);
    EXPECT_EQ(starts.back().to, 0);
    driver.setProgress(0.5);
    EXPECT_EQ(driver.scale(), 1);
    EXPECT_EQ(driver.dx(), 0);
    EXPECT_EQ(driver.opacity(), 0.5);
    EXPECT_TRUE(carousel.live());
    driver.ended(starts.back().flight);
    ASSERT_TRUE(test::waitUntil([&] { return !carousel.live(); }));
    starts.clear();

    // From a cell 100 wide centred at (60, 60): the render starts over it.
    model->open(*icon, CellFrame{10, 10, 100, 100});
    ASSERT_TRUE(model->flight());
    ASSERT_TRUE(test::waitUntil([&] { return !starts.empty(); }));
    const QString opening = starts.back().flight;
    EXPECT_EQ(opening.toStdString(), model->flight()->id);
    EXPECT_EQ(starts.back().from, 0);
    EXPECT_EQ(starts.back().to, 1);
    EXPECT_EQ(starts.back().milliseconds, 420);
    EXPECT_NEAR(driver.scale(), 100 / carousel.side(), 1e-9);
    EXPECT_NEAR(driver.dx(), 60 - 500, 1e-9);
    EXPECT_NEAR(driver.dy(), 60 - 400, 1e-9);
    // It does not land on its own while the view animates.
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->flight());

    // Escape at 40 %: home from there, and the opening's late end leaves the home flight alone.
    driver.setProgress(0.4);
    model->setCellFrames(std::make_pair(set + "/sun", CellFrame{10, 10, 100, 100}), std::nullopt);
    model->back();
    ASSERT_TRUE(test::waitUntil([&] { return starts.size() == 2; }));
    EXPECT_EQ(starts.back().from, 0.4);
    EXPECT_EQ(starts.back().to, 0);
    EXPECT_EQ(starts.back().milliseconds, 340);
    const QString home = starts.back().flight;
    driver.ended(opening);
    QCoreApplication::processEvents();
    ASSERT_TRUE(model->flight());
    EXPECT_EQ(model->flight()->id, home.toStdString());
    EXPECT_TRUE(carousel.live());

    driver.setProgress(0);
    driver.ended(home);
    ASSERT_TRUE(test::waitUntil([&] { return !carousel.live(); }));
    EXPECT_FALSE(model->flight());
    EXPECT_EQ(starts.size(), 2U);
}

TEST(DetailCarousel, PeeksShrinkAndDimSlotsAsTheyLeaveTheView) {
    struct Case {
        double top;
        double phase;
    };
    // Slots of 300 in a view 800 high.
    for (const auto& c : std::vector<Case>{{250, 0}, {0, 0}, {500, 0}, {650, 0.5}, {800, 1}, {1200, 1},
                                           {-150, 0.5}, {-300, 1}, {-900, 1}}) {
        EXPECT_DOUBLE_EQ(DetailCarousel::peekPhase(c.top, 300, 800), c.phase) << c.top;
    }
    EXPECT_EQ(DetailCarousel::peekPhase(NAN, 300, 800), 0);
    EXPECT_EQ(DetailCarousel::peekPhase(100, 0, 800), 0);
}

TEST_F(DetailCarouselTest, TheLayerStripFollowsTheBuildAtRestAndOpensTheLightbox) {
    writeFinished("main", "out/Sun.icon");
    writeFinished("bold", "out/Sun.icon");
    auto model = openLoaded();
    DetailCarousel carousel;
    ScrollView view(carousel);
    place(carousel, view, model.get());
    BoundStrip& strip = carousel.strip();
    QAbstractItemModelTester tester(&strip.tiles(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    openSun(*model, carousel, 3);
    const double slot = carousel.slotHeight();
    const double margin = carousel.margin();
    auto restOn = [&](double position) { view.drag(slot * position - margin); };

    // On a build with the layers off: no strip, the cell below stays.
    restOn(1);
    EXPECT_FALSE(strip.shown());
    EXPECT_EQ(strip.cellOpacity(2, view.y(), 0), 1);
    // On: the build's one layer at the tile's bucket, and the cell below gone.
    model->setLayersShown(true);
    ASSERT_TRUE(test::waitUntil([&] { return strip.shown(); }));
    EXPECT_EQ(strip.direction(), carousel.cells().rows()[1].direction);
    ASSERT_EQ(strip.tiles().count(), 1);
    EXPECT_EQ(strip.tiles().rows()[0].name, QStringLiteral("one"));
    ASSERT_TRUE(strip.tiles().rows()[0].image);
    EXPECT_EQ(strip.tiles().rows()[0].image->pixels, 128);
    EXPECT_EQ(strip.opacity(), 1);
    EXPECT_TRUE(strip.clickable());
    EXPECT_EQ(strip.cellOpacity(2, view.y(), 1), 0);
    EXPECT_EQ(strip.cellOpacity(1, view.y(), 1), 1);
    // While the strip comes in, the cell below goes as far as the strip is there.
    EXPECT_NEAR(strip.cellOpacity(2, view.y(), 0.3), 0.7, 1e-9);
    EXPECT_EQ(strip.cellOpacity(2, view.y(), 0), 1);
    EXPECT_EQ(strip.cellOpacity(2, view.y(), NAN), 1);
    // Layers off: the strip leaves, and the cell below comes back with it, not at once.
    model->setLayersShown(false);
    ASSERT_TRUE(test::waitUntil([&] { return !strip.shown(); }));
    // The leaving strip keeps its tiles and the opacity it stood at, and takes no clicks.
    EXPECT_EQ(strip.tiles().count(), 1);
    EXPECT_EQ(strip.opacity(), 1);
    strip.open(0);
    EXPECT_FALSE(model->lightbox());
    EXPECT_NEAR(strip.cellOpacity(2, view.y(), 0.6), 0.4, 1e-9);
    EXPECT_EQ(strip.cellOpacity(2, view.y(), 0), 1);
    model->setLayersShown(true);
    ASSERT_TRUE(test::waitUntil([&] { return strip.shown(); }));

    // Past a sixteenth of a slot: under half there, no longer clickable; an eighth: gone, cell back.
    struct Row {
        double position;
        bool shown;
        double opacity;
        bool clickable;
        double below;
    };
    const Row rows[] = {
        {1 + 1.0 / 32, true, 0.75, true, 0.25}, {1.05, true, 0.6, true, 0.4}, {1.07, true, 0.44, false, 0.56},
        {1 + 1.0 / 8, true, 0, false, 1},       {0, false, 0, false, 1},
        {2, true, 1, true, 1},
    };
    for (const Row& row : rows) {
        restOn(row.position);
        EXPECT_EQ(strip.shown(), row.shown) << row.position;
        EXPECT_NEAR(strip.opacity(), row.opacity, 1e-9) << row.position;
        EXPECT_EQ(strip.clickable(), row.clickable) << row.position;
        EXPECT_NEAR(strip.cellOpacity(2, view.y(), 1), row.below, 1e-9) << row.position;
    }
    const QString second = carousel.cells().rows()[2].direction;
    EXPECT_EQ(strip.direction(), second);
    // A half-faded strip opens nothing; one at rest opens the lightbox in the current appearance.
    restOn(2.07);
    strip.open(0);
    EXPECT_FALSE(model->lightbox());
    restOn(2);
    model->buildFollower().setAppearance(BuildAppearance::dark);
    ASSERT_TRUE(test::waitUntil([&] { return carousel.appearance() == QStringLiteral("Dark"); }));
    strip.open(3);
    EXPECT_FALSE(model->lightbox());
    strip.open(0);
    ASSERT_TRUE(model->lightbox());
    EXPECT_EQ(model->lightbox()->build.direction, second.toStdString());
    EXPECT_EQ(model->lightbox()->appearance, BuildAppearance::dark);
    EXPECT_EQ(model->lightbox()->index, 0);
    model->setLightbox(std::nullopt);

    // Going back: the strip leaves with the flight.
    model->back();
    ASSERT_TRUE(test::waitUntil([&] { return !strip.shown(); }));
}

} // namespace
} // namespace korvanta::app
