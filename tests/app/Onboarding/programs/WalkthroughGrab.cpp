// The first-run walkthrough in the real main window on a real X server, over the real tools and
// requirements models with no Claude Code and no Codex on the search path, driven with the keys
// and grabbed to PNGs in the folder named on the command line: each page, the backdrop under the
// checklist card, the requirements page's soft edges in a short window, the requirements sheet
// after the walkthrough, and the walkthrough shown again with reduced motion. Fails when a step does not show what it should.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "TestSupport.hpp"
#include "app/App/WindowTypes.hpp"
#include "app/Look/Look.hpp"
#include "app/Look/Motion.hpp"
#include "app/Onboarding/EdgeFade.hpp"
#include "app/Onboarding/HoleLayer.hpp"
#include "app/Onboarding/OnboardingModel.hpp"
#include "app/Requirements/RequirementsModel.hpp"
#include "tests/app/Banners/RealModels.hpp"
#include "tests/app/Support/DrawnImage.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/WindowHarness.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

namespace {

namespace fs = std::filesystem;
using korvanta::app::OnboardingModel;
using korvanta::test::findItem;
using korvanta::test::showing;

QString folder;

bool fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return false;
}

bool save(const QImage& image, const char* name) {
    const QString path = folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "could not keep %s\n", qPrintable(path));
        return false;
    }
    std::printf("grabbed %s\n", qPrintable(path));
    return true;
}

// Lets the entrances run out, then keeps the window's picture.
bool grab(QQuickWindow* window, const char* name, int settle = 1400) {
    korvanta::test::pump(settle);
    QImage image = window->grabWindow();
    // A window just resized may give one empty frame before it draws again.
    for (int tries = 0; tries < 5 && !korvanta::test::looksDrawn(image); ++tries) {
        korvanta::test::pump(300);
        image = window->grabWindow();
    }
    if (!korvanta::test::looksDrawn(image)) {
        std::fprintf(stderr, "%s looks empty\n", name);
        return false;
    }
    return save(image, name);
}

// How strongly a one-pixel bright line across the column at `x` stands out between `top` and
// `bottom` (the lattice's horizontal lines do; smooth washes and the card's fill do not), leaving
// out the rows near `skip`.
int lineStrength(const QImage& image, int x, int top, int bottom, const std::vector<int>& skip) {
    int strongest = 0;
    for (int y = top + 2; y <= bottom - 2; ++y) {
        if (std::any_of(skip.begin(), skip.end(), [y](int s) { return std::abs(y - s) <= 3; })) {
            continue;
        }
        const int here = qGray(image.pixel(x, y));
        const int around = (qGray(image.pixel(x, y - 2)) + qGray(image.pixel(x, y + 2))) / 2;
        strongest = std::max(strongest, here - around);
    }
    return strongest;
}

// The page on screen: the newest page item of that name that has been revealed.
QQuickItem* page(QQuickWindow* window, const char* name) {
    QQuickItem* item = findItem(window, name);
    return item != nullptr && item->property("revealed").toBool() ? item : nullptr;
}

bool pressReturn(QQuickWindow* window) {
    QTest::keyClick(window, Qt::Key_Return);
    return true;
}

// Whether the item draws through its layer (and so through the layer's effect).
bool masked(QQuickItem* item) {
    auto* layer = qvariant_cast<QObject*>(item->property("layer"));
    return layer != nullptr && layer->property("enabled").toBool();
}

QString text(QQuickItem* item) { return item != nullptr ? item->property("text").toString() : QString(); }

bool run(const fs::path& dir) {
    korvanta::test::RealModels models(dir / "models");
    korvanta::test::WindowHarness harness(
        dir / "app",
        [&](korvanta::app::AppModel::Options& options) {
            models.adjust(options, std::chrono::milliseconds(4000));
            // Neither agent is installed: both are required and missing.
            options.requirementsModel.resolveClaude = [](bool) -> std::optional<korvanta::app::CLIInstall> {
                return std::nullopt;
            };
        },
        false);
    auto* walkthrough = qobject_cast<OnboardingModel*>(harness.model().onboarding().object());
    auto* requirements = qobject_cast<korvanta::app::RequirementsModel*>(harness.model().requirements().object());
    if (walkthrough == nullptr || requirements == nullptr) {
        return fail("the real models are not in place");
    }
    if (!walkthrough->shown()) {
        return fail("a first launch did not present the walkthrough");
    }
    QQuickWindow* window = harness.openWindow();
    if (window == nullptr) {
        return fail("the main window did not load");
    }
    window->resize(1180, 820);
    window->show();
    window->requestActivate();

    // Welcome.
    if (!korvanta::test::waitUntil([&] { return window->isExposed() && page(window, "welcomeStep") != nullptr; })) {
        return fail("the welcome page did not come up");
    }
    if (!grab(window, "welcome")) {
        return false;
    }
    if (showing(findItem(window, "emptyState"))) {
        return fail("the empty state shows under the walkthrough");
    }

    // Return: the requirements page, checked and settled, with the red note.
    pressReturn(window);
    if (!korvanta::test::waitUntil([&] {
            return walkthrough->step() == OnboardingModel::Step::requirements && page(window, "requirementsStep") &&
                   !requirements->checking() && requirements->report().settled();
        })) {
        return fail("the requirements page did not settle");
    }
    if (requirements->shown()) {
        return fail("the requirements sheet opened over the walkthrough");
    }
    QQuickItem* note = findItem(findItem(window, "requirementsNote"), "noteText");
    if (!korvanta::test::waitUntil([&] {
            return text(note) == QStringLiteral("Korvanta can't make icons until the items in red are set up.");
        })) {
        return fail("the note does not say that something is missing");
    }
    if (!grab(window, "requirements")) {
        return false;
    }

    // The backdrop under the revealed checklist card: no lattice lines inside its margin, where
    // nothing of the card's own is drawn but the row hairlines; lattice lines just outside it.
    QQuickItem* card = findItem(window, "checklistCard");
    auto* holes = qobject_cast<korvanta::app::HoleLayer*>(findItem(window, "holeLayer"));
    if (card == nullptr || holes == nullptr) {
        return fail("the backdrop's holes or the checklist card are missing");
    }
    if (holes->count() != 1 || holes->holes().front().opacity < 0.999) {
        return fail("the checklist card's hole is not open");
    }
    const QImage picture = window->grabWindow();
    const qreal scale = picture.width() / window->width();
    const QRectF cardRect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    std::vector<int> hairlines;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == QLatin1String("rowHairline") && item->isVisible()) {
            hairlines.push_back(int(item->mapToScene(QPointF(0, 0)).y() * scale));
        }
        for (QQuickItem* child : item->childItems()) {
            collect(child);
        }
    };
    collect(card);
    if (hairlines.size() != 4) {
        return fail("the checklist does not have a hairline above each row but the first");
    }
    const int top = int((cardRect.top() + 14) * scale);
    const int bottom = int((cardRect.bottom() - 14) * scale);
    int inside = 0;
    int outside = 0;
    for (int dx = 4; dx <= 12; ++dx) {
        inside = std::max(inside, lineStrength(picture, int((cardRect.left() + dx) * scale), top, bottom, hairlines));
        outside = std::max(outside, lineStrength(picture, int((cardRect.left() - dx - 4) * scale), top, bottom, {}));
    }
    std::printf("lattice lines: %d inside the card, %d beside it\n", inside, outside);
    if (inside > 1) {
        return fail("the lattice shows inside the checklist card");
    }
    if (outside < 3) {
        return fail("no lattice beside the card: the check would prove nothing");
    }

    // A window too short for the page: the page area scrolls, and the page fades out softly
    // where it runs on past the area's bottom edge, then past both edges once scrolled.
    window->resize(1180, 600);
    QQuickItem* area = findItem(window, "pageArea");
    auto* edges = window->findChild<korvanta::app::EdgeFade*>();
    if (area == nullptr || edges == nullptr) {
        return fail("the page area or its soft edges are missing");
    }
    if (!korvanta::test::waitUntil([&] { return area->property("contentHeight").toDouble() > area->height() + 48; })) {
        return fail("the requirements page does not run on past a short window");
    }
    if (edges->top() != 0 || edges->bottom() != 1 || !masked(area)) {
        std::fprintf(stderr, "top %.2f bottom %.2f\n", edges->top(), edges->bottom());
        return fail("at the top of a long page only the bottom edge should fade");
    }
    if (!grab(window, "requirements-short", 900)) {
        return false;
    }
    area->setProperty("contentY", (area->property("contentHeight").toDouble() - area->height()) / 2);
    if (edges->top() != 1 || edges->bottom() != 1) {
        return fail("scrolled half-way, both edges should fade");
    }
    if (!grab(window, "requirements-short-scrolled", 600)) {
        return false;
    }
    area->setProperty("contentY", 0);
    window->resize(1180, 820);
    if (!korvanta::test::waitUntil([&] { return !edges->active() && !masked(area); })) {
        return fail("a page that fits still fades at an edge");
    }

    // Return: the results page; Return: the thanks page.
    pressReturn(window);
    if (!korvanta::test::waitUntil([&] { return page(window, "resultsStep") != nullptr; })) {
        return fail("the results page did not come up");
    }
    if (!grab(window, "results")) {
        return false;
    }
    pressReturn(window);
    if (!korvanta::test::waitUntil([&] { return page(window, "thanksStep") != nullptr; })) {
        return fail("the thanks page did not come up");
    }
    if (!grab(window, "thanks")) {
        return false;
    }
    if (harness.settings().value("onboardingDone").toBool()) {
        return fail("the walkthrough was recorded as done before its end");
    }

    // Ctrl+[ goes back a page, Return comes forward again.
    QTest::keyClick(window, Qt::Key_BracketLeft, Qt::ControlModifier);
    if (!korvanta::test::waitUntil([&] { return walkthrough->step() == OnboardingModel::Step::results; })) {
        return fail("Ctrl+[ did not go back");
    }
    pressReturn(window);
    if (!korvanta::test::waitUntil([&] { return page(window, "thanksStep") != nullptr; })) {
        return fail("the thanks page did not come back");
    }

    // Return on the last page: done, recorded; with no project the folder dialog is asked for,
    // and the held requirements sheet shows with Claude Code in red.
    QObject* commands = findItem(window, "rootView")->property("commands").value<QObject*>();
    QSignalSpy panel(commands, SIGNAL(openPanelRequested()));
    korvanta::test::pump(300);
    pressReturn(window);
    if (!korvanta::test::waitUntil([&] { return !walkthrough->shown(); })) {
        return fail("Return on the last page did not finish the walkthrough");
    }
    harness.settings().sync();
    if (!harness.settings().value("onboardingDone").toBool()) {
        return fail("onboardingDone was not recorded");
    }
    if (panel.count() != 1) {
        return fail("finishing with no project did not ask for the folder dialog");
    }
    if (!korvanta::test::waitUntil([&] { return requirements->shown(); })) {
        return fail("the requirements sheet did not show after the walkthrough");
    }
    const auto claude = requirements->report().check(korvanta::agent::Requirement::claude);
    if (claude.state != korvanta::agent::RequirementCheck::State::missing ||
        !requirements->report().isRequired(korvanta::agent::Requirement::claude)) {
        return fail("Claude Code is not required and missing");
    }
    // The folder dialog is put away (cancelled: the window's empty state stays) to see the sheet
    // whole.
    for (QObject* child : window->findChildren<QObject*>()) {
        if (QByteArray(child->metaObject()->className()).contains("FolderDialog")) {
            QMetaObject::invokeMethod(child, "reject");
        }
    }
    window->resize(1180, 1000);
    if (!grab(window, "after-walkthrough", 900)) {
        return false;
    }
    requirements->setShown(false);
    window->resize(1180, 820);

    // "Welcome to Korvanta" shows it again; with reduced motion everything stands at once.
    korvanta::app::Motion::instance()->setSetting(true);
    walkthrough->present();
    if (!korvanta::test::waitUntil([&] { return page(window, "welcomeStep") != nullptr; })) {
        return fail("the walkthrough did not show again");
    }
    if (walkthrough->step() != OnboardingModel::Step::welcome) {
        return fail("the walkthrough did not start again at its first page");
    }
    if (!grab(window, "welcome-reduced-motion", 500)) {
        return false;
    }
    korvanta::app::Motion::instance()->setSetting(std::nullopt);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: walkthrough_grab OUTPUT-FOLDER\n");
        return 2;
    }
    folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    korvanta::app::Look::prepare();
    korvanta::app::WindowTypes::registerTypes();
    korvanta::test::TempDir dir;
    return run(dir.path()) ? 0 : 1;
}
