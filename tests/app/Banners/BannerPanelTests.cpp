/*
 * Drives the two banner panels against real models, without drawing anything. A panel is given its
 * model, follows the model's changes, and passes press and close back to it. The tests check both
 * ends: what the panel reports, and what happened in the model or on disk. Changes that take time
 * are awaited through the event loop, with delays shortened to keep the tests quick.
 */
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "RealModels.hpp"
#include "app/Banners/GitIgnoreBanner.hpp"
#include "app/Banners/ToolsBanner.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A project folder inside a Git checkout, and the real offer for it.
struct OfferFixture {
    // Members are destroyed in reverse order, so the banner goes before the offer it points to,
    // and the offer before the folder it writes in.
    test::AppFixture app;
    test::TempDir dir;
    fs::path root = dir / "checkout" / "app";
    GitIgnoreOffer offer;
    GitIgnoreBanner banner;
    OfferFixture() {
        // The .git folder sits one level above root, so the offer has to recognise a checkout from
        // a folder inside it.
        fs::create_directories(dir / "checkout" / ".git");
        fs::create_directories(root);
        // How long the "Created" pill stays before the banner goes; the test below waits for that
        // to happen.
        offer.confirmation = 200ms;
        banner.setOffer(&offer);
    }
};

TEST(GitIgnoreBanner, CreatingTheFileConfirmsThenGoesKeepingTheLastContentWhileItLeaves) {
    OfferFixture f;
    // The spy is connected before the offer is made so that it sees the banner appear as well as
    // leave.
    QSignalSpy present(&f.banner, &BannerPanel::presentChanged);
    EXPECT_FALSE(f.banner.present());
    f.offer.offer(f.root);
    EXPECT_TRUE(f.banner.present());
    EXPECT_EQ(f.banner.buttonTitle(), "Create .gitignore");
    EXPECT_TRUE(f.banner.closable());

    f.banner.press();
    EXPECT_EQ(test::readFile(f.root / ".gitignore"), ".korvanta/\n");
    EXPECT_EQ(f.banner.text(), ".korvanta is in .gitignore.");
    EXPECT_EQ(f.banner.pillLabel(), "Created");
    EXPECT_TRUE(f.banner.pillDone());
    EXPECT_FALSE(f.banner.closable());
    // Neither call may reach the offer now: a close that got through would clear the confirmation
    // early.
    f.banner.press();
    f.banner.close();
    EXPECT_TRUE(f.offer.banner().has_value()) << "the confirmation offers neither button";

    ASSERT_TRUE(test::waitUntil([&] { return !f.banner.present(); }));
    EXPECT_EQ(f.banner.pillLabel(), "Created") << "the panel leaves as it was";
    // One signal for appearing and one for leaving. The step from question to confirmation changes
    // the content but not the presence, so it must not add a third.
    EXPECT_EQ(present.count(), 2);
}

TEST(GitIgnoreBanner, AnExistingFileIsAddedToAndClosingWritesNothing) {
    OfferFixture f;
    test::writeFile(f.root / ".gitignore", "build/\n");
    f.offer.offer(f.root);
    EXPECT_EQ(f.banner.buttonTitle(), "Add to .gitignore");
    f.banner.close();
    // Closing clears the offer in the model, not just in the panel. Offering the same folder again
    // afterwards still works, as the second half of the test relies on.
    EXPECT_FALSE(f.offer.banner().has_value());
    EXPECT_FALSE(f.banner.present());
    EXPECT_EQ(test::readFile(f.root / ".gitignore"), "build/\n");

    f.offer.offer(f.root);
    f.banner.press();
    EXPECT_EQ(f.banner.pillLabel(), "Added");
    // The new line goes after the existing one, which is kept as it was.
    EXPECT_EQ(test::readFile(f.root / ".gitignore"), "build/\n.korvanta/\n");
}

// Hiding belongs to the panel alone. The offer is made while the panel is hidden and stays in the
// model, so showing the panel again needs no second offer.
TEST(GitIgnoreBanner, HiddenShowsNothingAndActsOnNothingThenBringsBackWhatTheOfferHolds) {
    OfferFixture f;
    f.banner.setHidden(true);
    f.offer.offer(f.root);
    EXPECT_FALSE(f.banner.present());
    f.banner.press();
    f.banner.close();
    EXPECT_FALSE(fs::exists(f.root / ".gitignore"));
    EXPECT_TRUE(f.offer.banner().has_value());
    f.banner.setHidden(false);
    EXPECT_TRUE(f.banner.present());
    EXPECT_EQ(f.banner.buttonTitle(), "Create .gitignore");
}

TEST(ToolsBanner, TheInstallPromptRunsItsActionAndTheCloseButtonHidesOnlyPrompts) {
    test::AppFixture app;
    test::TempDir dir;
    test::RealModels models(dir / "models");
    ToolsModel tools(models.toolsOptions(300ms));
    ToolsBanner banner;
    banner.setTools(&tools);
    tools.start();
    // The lookup and the failing install run in the background, so this waits for the title too
    // and not just for some banner to be present.
    ASSERT_TRUE(test::waitUntil([&] { return banner.present() && banner.buttonTitle() == "Install"; }));
    EXPECT_EQ(banner.text(), "Could not install korvanta: disk full");

    // Closing hides the prompt until the next launch.
    banner.close();
    EXPECT_TRUE(tools.dismissed());
    EXPECT_FALSE(banner.present());

    // A working step still shows after the close (the model's own lookup runs).
    models.letInstall();
    // The install fails until letInstall is called, so that call has to come first for the pill to
    // reach "Installed".
    tools.perform(ToolsModel::Action::install());
    // There is no wait here: the running state must already be visible when perform returns.
    ASSERT_TRUE(banner.present()) << "a running action shows although the prompt was closed";
    EXPECT_EQ(banner.pillLabel(), QString::fromUtf8("Installing\u2026"));
    EXPECT_FALSE(banner.pillDone());
    EXPECT_FALSE(banner.closable());
    ASSERT_TRUE(test::waitUntil([&] { return banner.pillDone(); }));
    EXPECT_EQ(banner.pillLabel(), "Installed");
    ASSERT_TRUE(test::waitUntil([&] { return !banner.present(); }));
}

} // namespace
} // namespace korvanta::app
