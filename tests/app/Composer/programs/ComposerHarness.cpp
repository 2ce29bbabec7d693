// The composer's field in its test window on a real X server, over a project whose icon
// thumbnails come through its image pipeline: grabbed to PNGs under
// <build>/test-output/composer/ for review, and a round trip through the real clipboard with a
// second process of this program on the other end.
//
//     composer_harness                         the tests
//     composer_harness --read-clipboard MODE   prints the clipboard's formats ("clipboard" or
//                                              "selection") and its text, then exits
//     composer_harness --offer-image FILE      puts the PNG file on the clipboard, prints "ready"
//                                              and keeps it there until its input closes
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSocketNotifier>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/App/WindowTypes.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Chat/ConversationHub.hpp"
#include "app/Composer/ComposerClipboard.hpp"
#include "app/Composer/ComposerController.hpp"
#include "app/Composer/IconDragData.hpp"
#include "app/Composer/IconDragItems.hpp"
#include "app/Composer/IconDragPreview.hpp"
#include "app/Images/ImagePipeline.hpp"
#include "app/Images/ImageTicket.hpp"
#include "app/Look/Look.hpp"
#include "app/Look/Theme.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/DrawnImage.hpp"
#include "tests/app/Support/EventLoop.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

QString outputFolder;

QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// A render: a disc of one colour on a darker square.
QImage render(QColor color) {
    QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
    image.fill(color.darker(300));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(96, 96, 320, 320));
    return image;
}

// A photo-like picture for pasting: a sky over a field.
QImage photo() {
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(70, 130, 210));
    sky.setColorAt(1, QColor(190, 220, 250));
    painter.fillRect(0, 0, 640, 300, sky);
    painter.fillRect(0, 300, 640, 180, QColor(60, 150, 70));
    return image;
}

class ComposerViews : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store->create());
        setID = store->readSets().front().id;
        addIcon("sun", "Sun", QColor(250, 190, 40));
        addIcon("moon", "A crescent moon over the hills at night", QColor(150, 170, 230));
        model = std::make_unique<ProjectModel>(store, hub.get(), *settings);
        ASSERT_TRUE(test::waitUntil([&] { return model->loaded() && !model->reading(); }));
        // The grid's thumbnails are in the pipeline's memory, as after the library was shown.
        model->setThumbPixels(128);
        for (const char* slug : {"sun", "moon"}) {
            auto icon = model->icon(setID, slug);
            ASSERT_TRUE(icon);
            auto request = PipelineImageRequest::thumb(*icon, 128);
            ASSERT_TRUE(request);
            requests.push_back(*request);
            bool done = false;
            tickets.push_back(model->images()->image(*request, false, model.get(), [&done](ImageBox) { done = true; }));
            ASSERT_TRUE(test::waitUntil([&] { return done; }));
        }
        session = &hub->conversation(agent::ConversationScope::set(setID));

        Look::install(engine);
        QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(KORVANTA_COMPOSER_HARNESS_QML)));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        object.reset(component.createWithInitialProperties(
            {{QStringLiteral("session"), QVariant::fromValue<QObject*>(session)}}));
        window = qobject_cast<QQuickWindow*>(object.get());
        ASSERT_NE(window, nullptr) << component.errorString().toStdString();
        field = qobject_cast<QQuickItem*>(window->property("field").value<QObject*>());
        controller = qobject_cast<ComposerController*>(field->property("controller").value<QObject*>());
        text = qobject_cast<QQuickItem*>(field->property("textItem").value<QObject*>());
        window->show();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, korvanta::test::windowWait));
        controller->requestFocus();
        ASSERT_TRUE(text->hasActiveFocus());
    }

    void TearDown() override {
        object.reset();
        tickets.clear();
        model.reset();
        hub.reset();
    }

    void addIcon(const std::string& slug, const std::string& title, QColor color) {
        ProjectStore::AddIconArguments arguments;
        arguments.set = setID;
        arguments.slug = slug;
        arguments.title = title;
        arguments.prompt = "a " + slug;
        arguments.by = "claude-code";
        fs::path image = dir.path() / "renders" / (slug + ".png");
        fs::create_directories(image.parent_path());
        ASSERT_TRUE(render(color).save(QString::fromStdString(image.string())));
        arguments.image = image;
        arguments.imageInfo = ImageInfo{512, 512, false};
        store->addIcon(arguments);
    }

    void grab(const QString& name) {
        test::pump(150);
        QImage image = window->grabWindow();
        ASSERT_TRUE(test::looksDrawn(image)) << name.toStdString();
        save(image, name);
    }
    static void save(const QImage& image, const QString& name) {
        QDir().mkpath(outputFolder);
        ASSERT_TRUE(image.save(outputFolder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    void type(const QString& typed) {
        for (QChar c : typed) {
            const int code = c.unicode() < 128 ? c.toUpper().unicode() : int(Qt::Key_unknown);
            QTest::sendKeyEvent(QTest::Click, window, static_cast<Qt::Key>(code), QString(c), Qt::NoModifier);
        }
    }
    void dropIcons(const std::vector<std::string>& slugs) {
        IconDragItems items;
        for (const auto& slug : slugs) {
            items.icons.push_back({setID, slug});
        }
        auto mime = IconDragData::mimeData(items);
        ASSERT_TRUE(controller->dropAround(mime.get()));
    }
    void pastePhoto() {
        QMimeData mime;
        mime.setData(QStringLiteral("image/png"), pngBytes(photo()));
        const std::size_t before = session->draft().tokens().size();
        ASSERT_TRUE(controller->read(&mime));
        ASSERT_TRUE(test::waitUntil([&] { return session->draft().tokens().size() == before + 1; }));
    }
    // Another process of this program; what it printed once it ended (or said "ready"). This
    // process keeps serving its events meanwhile: it owns the clipboard the other one reads.
    static QString run(QProcess& process, const QStringList& arguments, bool untilReady = false) {
        QByteArray out;
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [&] { out += process.readAllStandardOutput(); });
        process.start(QCoreApplication::applicationFilePath(), arguments);
        EXPECT_TRUE(test::waitUntil([&] {
            return process.state() == QProcess::NotRunning || (untilReady && out.contains("ready\n"));
        }));
        QObject::disconnect(&process, &QProcess::readyReadStandardOutput, nullptr, nullptr);
        out += process.readAllStandardOutput();
        return QString::fromUtf8(out);
    }

    test::TempDir dir;
    std::shared_ptr<ProjectStore> store = std::make_shared<ProjectStore>(dir.path() / "Weather App");
    std::string setID;
    std::unique_ptr<QSettings> settings = std::make_unique<QSettings>(
        QString::fromStdString((dir.path() / "settings.ini").string()), QSettings::IniFormat);
    std::unique_ptr<ConversationHub> hub = std::make_unique<ConversationHub>(store, *settings);
    std::unique_ptr<ProjectModel> model;
    std::vector<PipelineImageRequest> requests;
    std::vector<std::shared_ptr<ImageTicket>> tickets;
    AgentSession* session = nullptr;
    QQmlEngine engine;
    std::unique_ptr<QObject> object;
    QQuickWindow* window = nullptr;
    QQuickItem* field = nullptr;
    QQuickItem* text = nullptr;
    ComposerController* controller = nullptr;
};

TEST_F(ComposerViews, Grab) {
    auto* placeholder = field->findChild<QQuickItem*>(QStringLiteral("composerPlaceholder"));
    ASSERT_TRUE(placeholder->isVisible());
    grab(QStringLiteral("empty"));

    // Text, an icon pill with its grid thumbnail and a pasted image's pill: one line each way.
    type(QStringLiteral("Make it warmer, like"));
    dropIcons({"sun"});
    type(QStringLiteral("and"));
    pastePhoto();
    EXPECT_EQ(session->draft().text(), "Make it warmer, like \"Sun\" and [Image #1] ");
    EXPECT_FALSE(session->draft().tokens()[0]->thumbnail().value<QImage>().isNull());
    grab(QStringLiteral("two-pills"));

    // A long title is cut in the middle; the field grows a line.
    dropIcons({"moon"});
    type(QStringLiteral("too"));
    EXPECT_GE(field->findChild<QQuickItem*>(QStringLiteral("composerScroll"))->height(), 36);
    grab(QStringLiteral("long-title"));

    // Seven lines: five show, the caret's line at the bottom.
    for (int line = 2; line <= 7; ++line) {
        QTest::keyClick(window, Qt::Key_Return, Qt::ShiftModifier);
        type(QStringLiteral("line %1").arg(line));
    }
    EXPECT_EQ(field->findChild<QQuickItem*>(QStringLiteral("composerScroll"))->height(), 90);
    grab(QStringLiteral("seven-lines"));

    // A drag of icons over the margin lights the box.
    auto mime = IconDragData::mimeData(IconDragItems{{{setID, "sun"}}});
    auto* margin = qobject_cast<QQuickItem*>(window->property("margin").value<QObject*>());
    const QPointF point = margin->mapToScene(QPointF(4, 4));
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(point.toPoint(), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(window, &move);
    EXPECT_TRUE(margin->property("hovering").toBool());
    grab(QStringLiteral("drop-highlight"));
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window, &leave);

    // Empty again, with a placeholder too long for one line, then disabled with a draft.
    session->setDraft(ComposerDraft());
    window->setProperty("placeholder", QStringLiteral("Describe a direction, or ask for changes to the whole set at once"));
    grab(QStringLiteral("placeholder-cut"));
    session->setDraft(ComposerDraft{{ComposerDraft::Part::text("Kept while the chat cannot take it")}});
    window->setProperty("fieldEnabled", false);
    grab(QStringLiteral("disabled"));

    // The drag images of the library: one icon, and five checked ones.
    for (int count : {1, 5}) {
        IconDragPreview::Batch batch{count, {}};
        if (count > 1) {
            batch.behind = {requests[1], requests[0]};
        }
        const QImage preview = IconDragPreview::image(model->images().get(), requests[0], batch, 2);
        EXPECT_EQ(preview.size(), count > 1 ? QSize(172, 172) : QSize(128, 128));
        QImage shown(preview.size() + QSize(32, 32), QImage::Format_ARGB32_Premultiplied);
        shown.fill(Theme::backdrop());
        QPainter painter(&shown);
        painter.drawImage(QPointF(16, 16), preview);
        painter.end();
        save(shown, QStringLiteral("drag-preview-%1").arg(count));
    }
}

TEST_F(ComposerViews, ClipboardRoundTrip) {
    type(QStringLiteral("hi"));
    dropIcons({"sun"});
    pastePhoto();
    const std::string prompt = session->draft().text();
    ASSERT_EQ(prompt, "hi \"Sun\" [Image #1] ");
    controller->selectAll();
    controller->copy();

    // Another process sees the composer's flavour and the prompt text, and no rich text.
    QProcess reader;
    const QString seen = run(reader, {QStringLiteral("--read-clipboard"), QStringLiteral("clipboard")});
    EXPECT_TRUE(seen.contains(QStringLiteral("format ") + ComposerClipboard::type())) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("format text/plain"))) << seen.toStdString();
    EXPECT_FALSE(seen.contains(QStringLiteral("html"))) << seen.toStdString();
    EXPECT_FALSE(seen.contains(QStringLiteral("opendocument"))) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("text ") + QString::fromStdString(prompt))) << seen.toStdString();

    // A selection made with the keys goes to the primary selection in the same two flavours.
    QTest::keyClick(window, Qt::Key_End);
    QTest::keyClick(window, Qt::Key_Home, Qt::ShiftModifier);
    test::pump(100);
    QProcess selection;
    const QString primary = run(selection, {QStringLiteral("--read-clipboard"), QStringLiteral("selection")});
    EXPECT_TRUE(primary.contains(QStringLiteral("format ") + ComposerClipboard::type())) << primary.toStdString();
    EXPECT_FALSE(primary.contains(QStringLiteral("html"))) << primary.toStdString();

    // Pasted back here, the copy keeps its pills.
    QTest::keyClick(window, Qt::Key_End);
    QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(session->draft().tokens().size(), 4u);
    EXPECT_EQ(session->draft().images().size(), 1u);

    // An image another application copied arrives as an image pill, its bytes unchanged.
    const QString file = QString::fromStdString((dir.path() / "offered.png").string());
    const QByteArray offered = pngBytes(photo().scaled(320, 240));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(offered);
    }
    QProcess offer;
    ASSERT_TRUE(run(offer, {QStringLiteral("--offer-image"), file}, true).contains(QStringLiteral("ready")));
    test::pump(100);
    QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return session->draft().tokens().size() == 5; }));
    const auto* image = session->draft().tokens().back()->kind().as<ComposerToken::Kind::Image>();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->number, 2);
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(image->image.base64)), offered);
    offer.closeWriteChannel();
    EXPECT_TRUE(test::waitUntil([&] { return offer.state() == QProcess::NotRunning; }));
    grab(QStringLiteral("pasted-back"));
}

// The other end of the clipboard.
int readClipboard(const QString& mode) {
    test::pump(50);
    const QMimeData* mime =
        QGuiApplication::clipboard()->mimeData(mode == QLatin1String("selection") ? QClipboard::Selection : QClipboard::Clipboard);
    if (mime == nullptr) {
        std::printf("nothing\n");
        return 1;
    }
    for (const QString& format : mime->formats()) {
        std::printf("format %s\n", qPrintable(format));
    }
    std::printf("text %s\n", mime->text().toUtf8().constData());
    return 0;
}

int offerImage(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 1;
    }
    auto* mime = new QMimeData();
    mime->setData(QStringLiteral("image/png"), file.readAll());
    QGuiApplication::clipboard()->setMimeData(mime);
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(0, buffer, sizeof(buffer)) <= 0) {
            QCoreApplication::quit();
        }
    });
    return QCoreApplication::exec();
}

} // namespace
} // namespace korvanta::app

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QLatin1String("--read-clipboard")) {
        return korvanta::app::readClipboard(arguments[2]);
    }
    if (arguments.size() == 3 && arguments[1] == QLatin1String("--offer-image")) {
        return korvanta::app::offerImage(arguments[2]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    korvanta::app::outputFolder = qEnvironmentVariable("KORVANTA_GRAB_FOLDER", QStringLiteral("composer-grabs"));
    korvanta::app::Look::prepare();
    korvanta::app::WindowTypes::registerTypes();
    return RUN_ALL_TESTS();
}
