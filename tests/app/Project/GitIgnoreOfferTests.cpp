#include <gtest/gtest.h>

#include <QSettings>

#include "TestSupport.hpp"
#include "app/Project/GitIgnoreOffer.hpp"
#include "app/Project/ProjectModel.hpp"
#include "app/Project/RecentProjects.hpp"
#include "app/Project/Swatches.hpp"
#include "tests/app/Support/EventLoop.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(GitIgnoreOfferTest, AcceptingCreatesTheFileConfirmsAndClearsOnce) {
    test::AppFixture app;
    test::TempDir dir;
    fs::create_directories(dir.path() / ".git");
    fs::path root = dir.path() / "a" / "b";
    fs::create_directories(root);
    GitIgnoreOffer offer;
    offer.confirmation = 100ms;
    offer.offer(root);
    ASSERT_TRUE(offer.banner());
    EXPECT_FALSE(offer.banner()->fileExists);
    offer.add();
    ASSERT_TRUE(offer.banner());
    EXPECT_EQ(offer.banner()->done, "Created");
    offer.add(); // a second click finds the confirmation and does nothing
    EXPECT_EQ(test::readFile(root / ".gitignore"), ".korvanta/\n");
    EXPECT_TRUE(test::waitUntil([&] { return !offer.banner(); }));
}

TEST(GitIgnoreOfferTest, AFailureClearsTheBannerAndIsReported) {
    test::AppFixture app;
    test::TempDir dir;
    fs::path root = dir.path() / "p";
    fs::create_directories(root);
    fs::create_directories(root / ".gitignore"); // a folder where the file should be
    GitIgnoreOffer offer;
    std::string reported;
    offer.report = [&](const std::string& message) { reported = message; };
    offer.offer(root);
    offer.add();
    EXPECT_FALSE(offer.banner());
    EXPECT_TRUE(reported.starts_with("Couldn't update " + (root / ".gitignore").string() + ": ")) << reported;
}

TEST(GitIgnoreOfferTest, ViewsReadTheBannerAndActOnIt) {
    test::AppFixture app;
    test::TempDir dir;
    fs::path root = dir.path() / "p";
    fs::create_directories(root);
    test::writeFile(root / ".gitignore", "build/");
    GitIgnoreOffer offer;
    offer.confirmation = 60s;
    QObject& view = offer;
    int told = 0;
    QObject::connect(&offer, &GitIgnoreOffer::bannerChanged, [&] { ++told; });
    EXPECT_EQ(view.property("kind").toString(), QString());

    offer.offer(root);
    EXPECT_EQ(view.property("kind").toString(), QStringLiteral("offer"));
    EXPECT_EQ(view.property("root").toString().toStdString(), root.string());
    EXPECT_TRUE(view.property("fileExists").toBool());
    ASSERT_TRUE(QMetaObject::invokeMethod(&view, "dismiss"));
    EXPECT_EQ(view.property("kind").toString(), QString());
    EXPECT_EQ(test::readFile(root / ".gitignore"), "build/") << "dismissing writes nothing";

    offer.offer(root);
    ASSERT_TRUE(QMetaObject::invokeMethod(&view, "add"));
    EXPECT_EQ(view.property("kind").toString(), QStringLiteral("done"));
    EXPECT_EQ(view.property("done").toString(), QStringLiteral("Added"));
    EXPECT_EQ(test::readFile(root / ".gitignore"), "build/\n.korvanta/\n");
    EXPECT_EQ(told, 4);
}

TEST(RecentProjectsTest, LoadDropsVanishedFoldersAndAddMovesToTheFront) {
    test::TempDir dir;
    fs::create_directories(dir.path() / "a");
    fs::create_directories(dir.path() / "c");
    QSettings settings(QString::fromStdString((dir.path() / "s.ini").string()), QSettings::IniFormat);
    std::string a = (dir.path() / "a").string();
    std::string b = (dir.path() / "b").string();
    std::string c = (dir.path() / "c").string();
    settings.setValue(RecentProjects::key, QStringList{QString::fromStdString(a), QString::fromStdString(b),
                                                        QString::fromStdString(c)});
    auto recent = RecentProjects::load(settings);
    EXPECT_EQ(recent.paths, (std::vector<std::string>{a, c}));
    recent.add(c);
    EXPECT_EQ(recent.paths, (std::vector<std::string>{c, a}));
    recent.add(c + "/");
    EXPECT_EQ(recent.paths.size(), 3u);
    recent.remove("/not/there");
    EXPECT_EQ(recent.paths.size(), 3u);
    settings.setValue(RecentProjects::key, 5);
    EXPECT_TRUE(RecentProjects::load(settings).paths.empty());
    settings.remove(RecentProjects::key);
    EXPECT_TRUE(RecentProjects::load(settings).paths.empty());
}

TEST(SwatchesTest, HashesAndPicks) {
    EXPECT_EQ(Swatches::fnv1a(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(Swatches::index(""), 5u);
    EXPECT_EQ(Swatches::index("set-001"), 5u);
    EXPECT_EQ(Swatches::index("set-002"), 8u);
    EXPECT_EQ(Swatches::index("set-003"), 3u);
    EXPECT_EQ(ProjectModel::setColor("set-002"), QColor(201, 111, 164));
}
