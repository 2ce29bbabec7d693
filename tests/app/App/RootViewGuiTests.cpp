// The main window's root view as the application starts: with something required missing, the
// requirements sheet comes up over the window, and nothing the view binds on the way warns of a
// binding loop (the sheet's loader once did, at every such start).
#include <filesystem>
#include <memory>

#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/Requirements/RequirementsModel.hpp"
#include "tests/app/Banners/RealModels.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/LeakCheckPause.hpp"
#include "tests/app/Support/WindowHarness.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

// The warnings Qt and QML give while a test watches, handed on to the handler before.
QStringList* watched = nullptr;
QtMessageHandler before = nullptr;

void keep(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (watched != nullptr && type != QtDebugMsg && type != QtInfoMsg) {
        watched->append(message);
    }
    if (before != nullptr) {
        before(type, context, message);
    }
}

class Watch {
public:
    explicit Watch(QStringList& into) {
        watched = &into;
        before = qInstallMessageHandler(keep);
    }
    ~Watch() {
        qInstallMessageHandler(before);
        watched = nullptr;
        before = nullptr;
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
};

TEST(RootView, TheLaunchSheetComesUpWithoutABindingLoop) {
    test::LeakCheckPause leaks;
    test::TempDir dir;
    QStringList warnings;
    {
        Watch watch(warnings);
        fs::create_directories(dir / "models" / "home");
        test::RealModels models(dir / "models");
        models.letInstall();
        // Neither agent is installed: the launch sheet has something required to say.
        test::WindowHarness harness(dir / "app", [&](AppModel::Options& options) {
            models.adjust(options);
            options.requirementsModel.resolveClaude = [](bool) -> std::optional<CLIInstall> { return std::nullopt; };
        });
        auto* requirements = qobject_cast<RequirementsModel*>(harness.model().requirements().object());
        ASSERT_NE(requirements, nullptr);
        QQuickWindow* window = harness.openWindow();
        ASSERT_NE(window, nullptr);
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, test::windowWait));
        const auto sheetUp = [&] {
            return test::findItem(window, "rootView")->property("presentedSheet").value<QQuickItem*>() != nullptr;
        };
        ASSERT_TRUE(test::waitUntil(sheetUp, 20000)) << "the launch sheet came up";
        test::pump(200);
    }
    for (const QString& warning : warnings) {
        EXPECT_FALSE(warning.contains(QStringLiteral("Binding loop"))) << warning.toStdString();
    }
}

} // namespace
} // namespace korvanta::app
