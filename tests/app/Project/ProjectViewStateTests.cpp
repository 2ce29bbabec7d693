#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QMimeData>
#include <QSignalSpy>

#include "TestSupport.hpp"
#include "app/Project/BuildIndex.hpp"
#include "app/Project/IconCommands.hpp"
#include "app/Project/Swatches.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Build/BuildRecord.hpp"
#include "tests/app/Support/ProjectFixture.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

// Counts the changes a view would be told of: the property's own NOTIFY signal.
std::unique_ptr<QSignalSpy> notices(QObject& object, const char* name) {
    QMetaProperty property = object.metaObject()->property(object.metaObject()->indexOfProperty(name));
    EXPECT_TRUE(property.isValid()) << name;
    EXPECT_TRUE(property.hasNotifySignal()) << name;
    return std::make_unique<QSignalSpy>(&object, property.notifySignal());
}

QStringList list(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items) {
        out.append(QString::fromUtf8(item));
    }
    return out;
}

class ProjectViewStateTest : public test::ProjectFixture {};

TEST_F(ProjectViewStateTest, ViewsReadTheBuildAndCheckingStateAndAreToldOfEachChange) {
    addIcon("set-001", "a");
    addIcon("set-001", "b");
    fs::path build = store->buildFolder("set-001", "b", "main");
    test::writeFile(build / "out/renders/Default.png", "hero");
    BuildRecord::Made made;
    made.round = 1;
    made.hero = "out/renders/Default.png";
    made.renders = {{"Default", "out/renders/Default.png"}};
    store->writeBuildRecord(BuildRecord("icon.png", "0.8.9", "layers", {"pack"}, std::nullopt, StateCoding::now(), made),
                            "set-001", "b", "main");
    auto model = openLoaded();
    QObject& view = *model;

    // The build appearance and the rendition it shows.
    auto appearance = notices(view, "buildAppearance");
    struct Step {
        const char* property;
        QVariant value;
        QString appearance;
        QString rendition;
        bool tone;
        int told; // notifications so far
    };
    for (const auto& step : std::vector<Step>{
             {"buildAppearance", QStringLiteral("Clear"), QStringLiteral("Clear"), QStringLiteral("ClearDark"), true, 1},
             {"buildAppearanceDark", false, QStringLiteral("Clear"), QStringLiteral("ClearLight"), true, 2},
             {"buildAppearance", QStringLiteral("Sepia"), QStringLiteral("Clear"), QStringLiteral("ClearLight"), true, 2},
             {"buildAppearance", QStringLiteral("Clear"), QStringLiteral("Clear"), QStringLiteral("ClearLight"), true, 2},
             {"buildAppearance", QStringLiteral("Default"), QStringLiteral("Default"), QStringLiteral("Default"), false, 3},
         }) {
        view.setProperty(step.property, step.value);
        EXPECT_EQ(view.property("buildAppearance").toString(), step.appearance) << step.property;
        EXPECT_EQ(view.property("buildRendition").toString(), step.rendition) << step.property;
        EXPECT_EQ(view.property("buildAppearanceHasTone").toBool(), step.tone) << step.property;
        EXPECT_EQ(appearance->count(), step.told) << step.property << " " << step.value.toString().toStdString();
    }

    // The built icons, once asked for.
    auto built = notices(view, "builtIcons");
    EXPECT_FALSE(view.property("builtIconsKnown").toBool());
    ASSERT_TRUE(QMetaObject::invokeMethod(&view, "scanBuilt"));
    ASSERT_TRUE(test::waitUntil([&] { return view.property("builtIconsKnown").toBool(); }));
    EXPECT_EQ(view.property("builtIcons").toStringList(), list({"set-001/b"}));
    EXPECT_EQ(built->count(), 1);

    // The checking mode.
    auto checked = notices(view, "checked");
    EXPECT_FALSE(view.property("checking").toBool());
    model->setChecked(std::set<std::string>{});
    model->iconCommands().toggleChecked("set-001/a");
    EXPECT_TRUE(view.property("checking").toBool());
    EXPECT_EQ(view.property("checked").toStringList(), list({"set-001/a"}));
    EXPECT_EQ(checked->count(), 2);
    model->setChecked(std::nullopt);

    // The icons waiting for the deletion question: only ids the model holds are kept.
    QObject* commands = view.property("iconCommands").value<QObject*>();
    ASSERT_EQ(commands, &model->iconCommands());
    auto pending = notices(*commands, "pendingDelete");
    commands->setProperty("pendingDelete", list({"set-001/a", "set-009/nothing", "no-slash"}));
    EXPECT_EQ(commands->property("pendingDelete").toStringList(), list({"set-001/a"}));
    commands->setProperty("pendingDelete", list({"set-001/a"}));
    commands->setProperty("pendingDelete", QStringList());
    EXPECT_TRUE(model->iconCommands().pendingDelete().empty());
    EXPECT_EQ(pending->count(), 2);
    EXPECT_EQ(view.property("setCommands").value<QObject*>(), &model->setCommands());

    // The page's colour and the project's.
    auto wash = notices(view, "washColor");
    EXPECT_EQ(view.property("projectColor").value<QColor>(), Swatches::color(model->name()));
    EXPECT_FALSE(view.property("washColor").value<QColor>().isValid()) << "the library has no set colour";
    model->show(Route::ofSet("set-001"));
    EXPECT_EQ(view.property("washColor").value<QColor>(), ProjectModel::setColor("set-001"));
    EXPECT_GE(wash->count(), 1);

    // The detail view's build index: present on the icon's page only, readable field by field.
    auto builds = notices(view, "builds");
    EXPECT_EQ(view.property("builds").value<QObject*>(), nullptr);
    model->open(*model->icon("set-001", "b"), std::nullopt);
    auto* index = view.property("builds").value<QObject*>();
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(builds->count(), 1);
    EXPECT_EQ(index->property("key").toString(), QStringLiteral("set-001/b"));
    ASSERT_TRUE(test::waitUntil([&] { return index->property("loaded").toBool(); }));
    QVariantList entries = index->property("builds").toList();
    ASSERT_EQ(entries.size(), 1);
    QVariantMap entry = entries.front().toMap();
    EXPECT_EQ(entry["direction"].toString(), QStringLiteral("main"));
    EXPECT_FALSE(entry["running"].toBool());
    EXPECT_FALSE(index->property("running").toBool());
    EXPECT_EQ(entry["hero"].toString().toStdString(), (build / "out/renders/Default.png").string());
    QVariantMap renders = index->property("renders").toMap();
    EXPECT_EQ(renders["main"].toMap()["Default"].toString().toStdString(), (build / "out/renders/Default.png").string());
    model->back();
    EXPECT_EQ(view.property("builds").value<QObject*>(), nullptr);
    EXPECT_EQ(builds->count(), 2);
}

TEST_F(ProjectViewStateTest, WarmingAnIconWarmsItsFullImageWhenItHasOne) {
    addIcon("set-001", "a");
    addIcon("set-001", "b");
    fs::remove(store->iconImageURL("set-001", "b"));
    auto model = openLoaded();
    ASSERT_TRUE(test::waitUntil([&] { return !model->icon("set-001", "b")->stamp; }));
    std::vector<std::pair<std::string, int>> warmed;
    model->warmImage = [&](const IconSnapshot& icon, int pixels) { warmed.emplace_back(icon.id, pixels); };

    struct Case {
        std::string name;
        std::function<void()> before;
        QString id;
        std::vector<std::pair<std::string, int>> warmed;
    };
    using Warmed = std::vector<std::pair<std::string, int>>;
    for (const auto& c : std::vector<Case>{
             {"an icon with an image", [] {}, QStringLiteral("set-001/a"), Warmed{{"set-001/a", 1254}}},
             {"no image on disk", [] {}, QStringLiteral("set-001/b"), Warmed{}},
             {"an id the model does not hold", [] {}, QStringLiteral("set-001/zzz"), Warmed{}},
             {"while icons are checked", [&] { model->setChecked(std::set<std::string>{}); }, QStringLiteral("set-001/a"),
              Warmed{}},
             {"on an icon's page", [&] {
                  model->setChecked(std::nullopt);
                  model->open(*model->icon("set-001", "b"), std::nullopt);
              },
              QStringLiteral("set-001/a"), Warmed{}},
         }) {
        warmed.clear();
        c.before();
        ASSERT_TRUE(QMetaObject::invokeMethod(model.get(), "warm", Q_ARG(QString, c.id))) << c.name;
        EXPECT_EQ(warmed, c.warmed) << c.name;
    }
}

// Reveal and copy need the GUI application (the clipboard) and an opener on PATH: no fixture.
TEST(ProjectFileCommands, RevealShowsTheImageElseItsFolderAndCopyPathAlwaysNamesTheImage) {
    int argc = 0;
    QGuiApplication application(argc, nullptr);
    test::TempDir dir;
    auto store = std::make_shared<ProjectStore>(dir / "My App");
    ASSERT_TRUE(store->create());
    for (const char* slug : {"sun", "moon"}) {
        ProjectStore::AddIconArguments arguments;
        arguments.set = "set-001";
        arguments.slug = slug;
        arguments.title = slug;
        arguments.prompt = "a picture";
        arguments.by = "claude-code";
        fs::path image = dir / "renders" / (std::string(slug) + ".png");
        test::writeFile(image, "image");
        arguments.image = image;
        arguments.imageInfo = ImageInfo{1024, 1024, false};
        arguments.created = Date(std::chrono::seconds(1'700'000'000));
        store->addIcon(arguments);
    }
    fs::remove(store->iconImageURL("set-001", "moon"));
    QSettings settings(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat);
    ConversationHub hub(store, settings);
    ProjectModel model(store, &hub, settings);
    ASSERT_TRUE(test::waitUntil([&] { return model.loaded() && !model.reading(); }));
    ASSERT_TRUE(model.icon("set-001", "sun")->stamp);
    ASSERT_FALSE(model.icon("set-001", "moon")->stamp);

    // No file manager to ask: the opener on PATH gets the folder that holds the item.
    fs::create_directories(dir / "bin");
    test::writeFile(dir / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (dir / "opened").string() + "'\n");
    fs::permissions(dir / "bin" / "xdg-open", fs::perms(0755));
    std::string path = (dir / "bin").string();
    test::ScopedEnv onlyOurs("PATH", path.c_str());
    model.iconCommands().revealOptions.busAddress = QString();

    QObject* commands = &model.iconCommands();
    struct Case {
        QString id;
        fs::path opened;    // the folder the opener got
        std::string copied; // the clipboard's text
    };
    int openings = 0;
    for (const auto& c : std::vector<Case>{
             {QStringLiteral("set-001/sun"), store->iconFolder("set-001", "sun"),
              store->iconImageURL("set-001", "sun").string()},
             // The image is missing: its folder is shown, and the image's path is still copied.
             {QStringLiteral("set-001/moon"), store->iconFolder("set-001", "moon").parent_path(),
              store->iconImageURL("set-001", "moon").string()},
         }) {
        ASSERT_TRUE(QMetaObject::invokeMethod(commands, "reveal", Q_ARG(QString, c.id)));
        ++openings;
        auto lines = [&] {
            std::vector<std::string> read;
            if (fs::exists(dir / "opened")) {
                std::istringstream text(test::readFile(dir / "opened"));
                for (std::string line; std::getline(text, line);) {
                    read.push_back(line);
                }
            }
            return read;
        };
        ASSERT_TRUE(test::waitUntil([&] { return static_cast<int>(lines().size()) == openings; })) << c.id.toStdString();
        std::string last = lines().back() + "\n";
        EXPECT_EQ(last, c.opened.string() + "\n") << c.id.toStdString();

        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        ASSERT_TRUE(QMetaObject::invokeMethod(commands, "copyPath", Q_ARG(QString, c.id)));
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->text().toStdString(), c.copied) << c.id.toStdString();
        EXPECT_EQ(data->formats(), QStringList{QStringLiteral("text/plain")}) << c.id.toStdString();
    }
    // An id the model does not hold does nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    ASSERT_TRUE(QMetaObject::invokeMethod(commands, "copyPath", Q_ARG(QString, QStringLiteral("set-001/none"))));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    model.close();
}

} // namespace
} // namespace korvanta::app
