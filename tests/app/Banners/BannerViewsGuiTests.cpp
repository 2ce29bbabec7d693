// The banner layer drawn on its own (offscreen) over a banner whose content the test sets, and
// in the real main window over the real tools model and .gitignore offer.
#include <memory>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "RealModels.hpp"
#include "app/Banners/BannerPanel.hpp"
#include "app/Look/Look.hpp"
#include "app/Project/GitIgnoreOffer.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/WindowHarness.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;
using test::findItem;
using test::showing;

// An attached property's value, "Accessible.name" say.
QVariant attached(QQuickItem* item, const char* name) {
    // The item's QML context is passed along because an attached name such as "Accessible" is
    // resolved through the imports of that context.
    return QQmlProperty(item, QString::fromLatin1(name), qmlContext(item)).read();
}

// A banner that shows what the test gives it.
class ScriptedBanner : public BannerPanel {
public:
    // The content is stored before refresh so that the panel finds the new value when it reads
    // current(). An empty optional takes the banner away.
    void show(std::optional<BannerContent> content) {
        content_ = std::move(content);
        refresh();
    }
    // These count the presses and closes that arrive at the hooks below, so a test can tell that a
    // click went all the way from the item to the banner.
    int presses = 0;
    int closes = 0;

protected:
    std::optional<BannerContent> current() const override { return content_; }
    void pressed() override { ++presses; }
    void closed() override { ++closes; }

private:
    std::optional<BannerContent> content_;
};

// Loads a small QML scene with a BannerLayer over a click counter and shows it in a real window. A
// test sets content with banner_.show, calls settle, and then reads or clicks items found by name.
// The same layer instance stays up through a test, so showing new content also exercises the
// change from the old one.
class BannerLayerQml : public ::testing::Test {
protected:
    BannerLayerQml() {
        Look::install(engine_);
        // Set before the component is created, because the scene's binding to "scripted" is
        // evaluated while it loads.
        engine_.rootContext()->setContextProperty("scripted", &banner_);
        QQmlComponent component(&engine_);
        // The MouseArea is declared before the layer and so lies beneath it: clicks rises only
        // when the layer lets a click through. The URL gives the inline source a base address; no
        // file is written there.
        component.setData(R"(import QtQuick
import Korvanta.App
Item {
    width: 1000; height: 600
    property int clicks: 0
    MouseArea { anchors.fill: parent; onClicked: parent.clicks += 1 }
    BannerLayer { objectName: "layer"; banner: scripted }
})",
                          QUrl::fromLocalFile(folder_.filePath("Test.qml")));
        root_.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_NE(root_, nullptr) << component.errorString().toStdString();
        // This sets the visual parent alone. Ownership stays with root_, which deletes the item.
        root_->setParentItem(window_.contentItem());
        window_.resize(1000, 600);
        window_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_, korvanta::test::windowWait));
    }
    // The items go first, while the engine, window and banner that their bindings use still exist.
    ~BannerLayerQml() override { root_.reset(); }

    // A missing item is recorded as a failure and null is returned; the test itself is not
    // stopped.
    QQuickItem* item(const char* name) {
        QQuickItem* found = test::findItem(root_.get(), QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Waits until the layer's animations have run out: the panel in its place or gone, the
    // scrim and the pill's marks wholly in or out.
    void settle() {
        QQuickItem* panel = item("bannerPanel");
        QQuickItem* scrim = item("bannerScrim");
        QQuickItem* mark = item("pillCheckmark");
        QQuickItem* spinner = item("pillSpinner");
        // Exact comparison works here because an animation that has finished leaves its property
        // at the end value, not near it.
        const auto whole = [](const QQuickItem* it) { return it->opacity() == 0 || it->opacity() == 1; };
        EXPECT_TRUE(test::waitUntil([&] {
            const bool present = banner_.present();
            // A present panel must have reached y 64 at full opacity; an absent one must be
            // invisible. The mark's scale counts only for a finished pill, where it must be 1.
            // Otherwise it is compared with itself, which leaves it out of the condition.
            return (present ? panel->y() == 64 && panel->opacity() == 1 : !panel->isVisible()) && whole(scrim) &&
                   whole(mark) && whole(spinner) && mark->scale() == (banner_.pillDone() ? 1.0 : mark->scale());
        }));
        test::pump(20);
    }

    // Members are destroyed from the last to the first, so the engine outlives the window, the
    // banner and the items. Keep root_ last.
    QTemporaryDir folder_;
    QQmlEngine engine_;
    QQuickWindow window_;
    ScriptedBanner banner_;
    std::unique_ptr<QQuickItem> root_;
};

// Builds the content through BannerContent::of, so the layer is tested with what the app would
// give it. Title and action are set together because a prompt with just one of them gets no
// button.
BannerContent toolsPrompt(const std::string& text, bool withButton) {
    ToolsModel::Prompt prompt{text, std::nullopt, std::nullopt};
    if (withButton) {
        prompt.button = "Update";
        prompt.action = ToolsModel::Action::update();
    }
    return BannerContent::of(ToolsModel::Banner{ToolsModel::Banner::Kind::prompt, prompt, {}, {}});
}

TEST_F(BannerLayerQml, NothingShowsWithoutABannerOrWhileHidden) {
    settle();
    EXPECT_FALSE(showing(item("bannerScrim")));
    EXPECT_FALSE(showing(item("bannerPanel")));
    // Hidden before the content arrives, so the layer must hold back a banner it has not shown
    // yet. Turning hidden off has to reveal it without another show.
    banner_.setHidden(true);
    banner_.show(toolsPrompt("korvanta 0.9.0 is available. You have 0.8.7.", true));
    settle();
    EXPECT_FALSE(showing(item("bannerScrim")));
    EXPECT_FALSE(showing(item("bannerPanel")));
    banner_.setHidden(false);
    settle();
    EXPECT_TRUE(showing(item("bannerScrim")));
    EXPECT_TRUE(showing(item("bannerPanel")));
    EXPECT_DOUBLE_EQ(item("bannerScrim")->height(), 180);
    // 12 below the window's 52-high top band: the chat header's title and the window buttons
    // there stay uncovered.
    EXPECT_DOUBLE_EQ(item("bannerPanel")->y(), 64);
}

TEST_F(BannerLayerQml, APromptWithoutAButtonHasTheCloseButtonAlone) {
    banner_.show(toolsPrompt("Renders fail until then.", false));
    settle();
    EXPECT_FALSE(showing(item("bannerButton")));
    EXPECT_FALSE(showing(item("bannerPill")));
    QQuickItem* close = item("bannerClose");
    ASSERT_TRUE(showing(close));
    EXPECT_DOUBLE_EQ(close->width(), 20);
    EXPECT_EQ(attached(close, "Accessible.name").toString(), "Hide");
    // The close button sits 8 from the panel's trailing edge.
    QQuickItem* panel = item("bannerPanel");
    // The right edge of the close button in the panel's own coordinates. In a panel 300 wide it
    // would be at 292, which leaves the expected gap of 8.
    const QPointF end = close->mapToItem(panel, QPointF(close->width(), 0));
    EXPECT_NEAR(panel->width() - end.x(), 8, 0.5);
    test::clickItem(&window_, close);
    EXPECT_EQ(banner_.closes, 1);

    // The same layer now gets a prompt with a button, so the button has to appear beside a close
    // button that is already there.
    banner_.show(toolsPrompt("korvanta 0.9.0 is available. You have 0.8.7.", true));
    settle();
    QQuickItem* button = item("bannerButton");
    ASSERT_TRUE(showing(button));
    EXPECT_EQ(QQmlProperty::read(button, "text").toString(), "Update");
    EXPECT_DOUBLE_EQ(button->height(), 24);
    EXPECT_LT(button->x(), close->x()) << "the button, then the close button";
    test::clickItem(&window_, button);
    // One press in total: the earlier click on the close button must not have counted as a press
    // too.
    EXPECT_EQ(banner_.presses, 1);
}

// The panel must stay where it is while its content changes from running to done. A running banner
// takes its text from the prompt and its pill from the label, while a done banner has no prompt
// and brings its own text.
TEST_F(BannerLayerQml, RunningToDoneSwapsTheSpinnerForTheCheckInPlace) {
    ToolsModel::Prompt prompt{"korvanta 0.9.0 is available. You have 0.8.7.", "Update", ToolsModel::Action::update()};
    banner_.show(BannerContent::of(ToolsModel::Banner{ToolsModel::Banner::Kind::running, prompt, "Updating\u2026", {}}));
    settle();
    QQuickItem* panel = item("bannerPanel");
    // Kept to compare after the change; a panel that left and came back at another height would
    // differ.
    const double top = panel->y();
    EXPECT_TRUE(showing(item("pillSpinner")));
    EXPECT_FALSE(showing(item("pillCheckmark")));
    EXPECT_FALSE(showing(item("bannerClose"))) << "a running action cannot be closed";
    banner_.show(BannerContent::of(ToolsModel::Banner{ToolsModel::Banner::Kind::done, {}, "Updated", "korvanta 0.9.0 is ready."}));
    settle();
    EXPECT_FALSE(showing(item("pillSpinner")));
    EXPECT_TRUE(showing(item("pillCheckmark")));
    EXPECT_EQ(QQmlProperty::read(item("pillLabel"), "text").toString(), "Updated");
    EXPECT_DOUBLE_EQ(panel->y(), top);
    EXPECT_DOUBLE_EQ(item("bannerPill")->height(), 24);
}

TEST_F(BannerLayerQml, ALongLineWrapsToTwoLinesWithin620AndAShortOneKeepsItsWidth) {
    banner_.show(toolsPrompt("korvanta 0.9.0 is available.", true));
    settle();
    QQuickItem* panel = item("bannerPanel");
    const double shortWidth = panel->width();
    EXPECT_LT(shortWidth, 400);
    // The root is 1000 wide, so its middle is 500. A panel 300 wide would start at 350, and 350 +
    // 150 gives 500.
    EXPECT_NEAR(panel->x() + shortWidth / 2, 500, 1) << "centred";

    // Long enough to need more than two lines at full width, so the width limit, the wrapping and
    // the cut all come into play at once.
    std::string text = "Two copies of korvanta are installed. Korvanta and Terminal use "
                       "/opt/homebrew/Cellar/korvanta/0.8.9/bin/korvanta, and ~/.local/bin/korvanta never runs. "
                       "Remove one; `korvanta doctor` shows how, and then check the other folders on your PATH too.";
    banner_.show(toolsPrompt(text, true));
    settle();
    // lineCount and truncated are read from this inner text item, found inside bannerText.
    QQuickItem* line = findItem(item("bannerText"), QStringLiteral("crossFadeFront"));
    ASSERT_NE(line, nullptr);
    EXPECT_DOUBLE_EQ(panel->width(), 620);
    EXPECT_EQ(QQmlProperty::read(line, "lineCount").toInt(), 2);
    EXPECT_TRUE(QQmlProperty::read(line, "truncated").toBool()) << "cut after the second line";
    // The height follows the wrapped text: the two lines plus 14 in all, allowing 1 for rounding.
    EXPECT_NEAR(panel->height(), line->height() + 14, 1) << "the panel holds both lines";
    EXPECT_TRUE(showing(item("bannerButton"))) << "the button is never squeezed out";
    QQuickItem* button = item("bannerButton");
    // At least its implicit width means the button kept the room its title needs, and the long
    // text gave way instead.
    EXPECT_GE(button->width(), QQmlProperty::read(button, "implicitWidth").toDouble());

    // A window narrower than 620 and the margins: the panel takes what it is given.
    root_->setWidth(500);
    settle();
    // The root is now 500 wide, and 500 less 32 for the two margins leaves 468. The window itself
    // keeps its size, since the layer goes by the width of its parent.
    EXPECT_DOUBLE_EQ(panel->width(), 468);
    EXPECT_LE(QQmlProperty::read(line, "lineCount").toInt(), 2);
}

TEST_F(BannerLayerQml, ClicksOnTheScrimReachTheContentBelow) {
    banner_.show(toolsPrompt("korvanta 0.9.0 is available. You have 0.8.7.", true));
    settle();
    ASSERT_TRUE(showing(item("bannerScrim")));
    // The point is inside the scrim, which is 180 high, but clear of the panel. A panel of at most
    // 620 centred in 1000 starts no further left than 190, so x 40 misses it.
    QTest::mouseClick(&window_, Qt::LeftButton, Qt::NoModifier, QPoint(40, 120));
    EXPECT_EQ(root_->property("clicks").toInt(), 1);
}

// The real window: the real tools model asks to install korvanta (its install fails), and a new
// project in a Git checkout gets the .gitignore offer.
class BannersInTheWindow : public ::testing::Test {
protected:
    // The order matters: both other members build their paths from dir_, and the harness options
    // are adjusted through models_, which must therefore exist first and be destroyed later.
    test::TempDir dir_;
    test::RealModels models_{dir_ / "models"};
    test::WindowHarness harness_{dir_ / "app", [this](AppModel::Options& options) { models_.adjust(options); }};

    // The window has two banner layers whose items share names such as "bannerPanel", so the
    // search first finds the banner and then looks inside it.
    QQuickItem* within(QQuickWindow* window, const char* outer, const char* name) {
        return findItem(findItem(window, outer), QString::fromLatin1(name));
    }
};

// Follows the order of precedence in the window: the requirements sheet comes before the banners,
// and the tools prompt before the .gitignore offer. An offer that has to wait stays in its model
// and shows once the way is clear.
TEST_F(BannersInTheWindow, TheOfferGivesWayToTheToolsPromptThenCreatesTheFile) {
    auto* requirements = qobject_cast<RequirementsModel*>(harness_.model().requirements().object());
    ASSERT_NE(requirements, nullptr);
    QQuickWindow* window = harness_.openWindow();
    ASSERT_NE(window, nullptr);
    // The sheet opens by itself at the start. The test waits for its check to end before putting
    // it away, and the tools prompt is then awaited.
    ASSERT_TRUE(test::waitUntil([&] { return requirements->shown() && !requirements->checking(); }));
    requirements->setShown(false);
    ASSERT_TRUE(test::waitUntil([&] { return showing(within(window, "toolsBanner", "bannerButton")); }));

    const fs::path checkout = dir_ / "checkout";
    fs::create_directories(checkout / ".git");
    harness_.model().open(checkout);
    // The model holds the offer as soon as open returns, so the checks below show that the view is
    // holding it back and not that the offer is missing.
    ASSERT_TRUE(harness_.model().gitIgnore().banner().has_value());
    // Gives the view time to react; without it, the checks for absence could pass simply because
    // nothing had been drawn yet.
    test::pump(50);
    EXPECT_FALSE(showing(within(window, "gitIgnoreBanner", "bannerPanel")));
    EXPECT_FALSE(showing(within(window, "gitIgnoreBanner", "bannerScrim")));

    // Closing the tools prompt lets the offer show.
    test::clickItem(window, within(window, "toolsBanner", "bannerClose"));
    QQuickItem* create = nullptr;
    // The button is looked up again on each try, and the last one found is kept in create for the
    // steps below.
    ASSERT_TRUE(test::waitUntil([&] {
        create = within(window, "gitIgnoreBanner", "bannerButton");
        return showing(create) && showing(within(window, "gitIgnoreBanner", "bannerScrim"));
    }));
    // The two scrims may overlap for a moment while one fades out and the other in, so this waits
    // for the first to go.
    EXPECT_TRUE(test::waitUntil([&] { return !showing(within(window, "toolsBanner", "bannerScrim")); }))
        << "one scrim at a time";
    EXPECT_EQ(QQmlProperty::read(create, "text").toString(), "Create .gitignore");

    // The requirements sheet puts it away while it is up.
    requirements->setShown(true);
    EXPECT_TRUE(test::waitUntil([&] { return !showing(within(window, "gitIgnoreBanner", "bannerPanel")); }));
    requirements->setShown(false);
    // The offer returns without the project being opened again, because the sheet hid the banner
    // and left the model's offer alone.
    ASSERT_TRUE(test::waitUntil([&] { return showing(create); }));

    test::clickItem(window, create);
    // Read straight after the click, so the file has to be written while the click is handled.
    EXPECT_EQ(test::readFile(checkout / ".gitignore"), ".korvanta/\n");
    EXPECT_EQ(QQmlProperty::read(within(window, "gitIgnoreBanner", "bannerText"), "text").toString(),
              ".korvanta is in .gitignore.");
    EXPECT_EQ(QQmlProperty::read(within(window, "gitIgnoreBanner", "pillLabel"), "text").toString(), "Created");
    // The text and label change at once, but the check mark is awaited because it is animated in.
    EXPECT_TRUE(test::waitUntil([&] { return showing(within(window, "gitIgnoreBanner", "pillCheckmark")); }));
}

TEST_F(BannersInTheWindow, ClosingTheOfferWritesNothing) {
    auto* requirements = qobject_cast<RequirementsModel*>(harness_.model().requirements().object());
    QQuickWindow* window = harness_.openWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return requirements->shown() && !requirements->checking(); }));
    requirements->setShown(false);
    ASSERT_TRUE(test::waitUntil([&] { return showing(within(window, "toolsBanner", "bannerClose")); }));
    // Here the tools prompt is closed before the project is opened, so nothing stands in the way
    // when the offer is made.
    test::clickItem(window, within(window, "toolsBanner", "bannerClose"));

    const fs::path checkout = dir_ / "checkout";
    fs::create_directories(checkout / ".git");
    harness_.model().open(checkout);
    QQuickItem* close = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        close = within(window, "gitIgnoreBanner", "bannerClose");
        return showing(close);
    }));
    // The label differs from the "Hide" of the tools banner, which also confirms that the search
    // found the right close button.
    EXPECT_EQ(attached(close, "Accessible.name").toString(), "Not now");
    test::clickItem(window, close);
    // The model drops the offer at once, while the panel needs its leaving animation and is waited
    // for.
    EXPECT_FALSE(harness_.model().gitIgnore().banner().has_value());
    EXPECT_TRUE(test::waitUntil([&] { return !showing(within(window, "gitIgnoreBanner", "bannerPanel")); }));
    // Checked last, after the panel has gone, so a file written at any point while closing would
    // be noticed.
    EXPECT_FALSE(fs::exists(checkout / ".gitignore"));
}

} // namespace
} // namespace korvanta::app
