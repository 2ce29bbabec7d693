// Copies, pastes and drops through the composer's field, with QMimeData as the clipboard and the
// drag would carry it: the composer's own flavour, dragged icons, images under the limit of 8
// attachments, and plain text last.
#include <optional>

#include <QBuffer>
#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include "app/Composer/ComposerClipboard.hpp"
#include "app/Composer/IconDragItems.hpp"
#include "app/Composer/PromptLimit.hpp"
#include "tests/app/Composer/ComposerFieldFixture.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

using test::waitUntil;

const QString iconType = QString::fromLatin1(IconDragItems::mimeType.data(), IconDragItems::mimeType.size());

QByteArray pngOf(QColor color) {
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

std::vector<std::int64_t> numbers(const ComposerDraft& draft) {
    std::vector<std::int64_t> result;
    for (const auto& token : draft.tokens()) {
        if (const auto* image = token->kind().as<ComposerToken::Kind::Image>()) {
            result.push_back(image->number);
        }
    }
    return result;
}

class ComposerPaste : public test::ComposerFieldFixture {
protected:
    // Copies the field's characters from `start` to `end` as the keys would.
    std::unique_ptr<QMimeData> copied(int start, int end) {
        text_->setProperty("cursorPosition", start);
        QMetaObject::invokeMethod(text_, "select", Q_ARG(int, start), Q_ARG(int, end));
        controller_->copy();
        const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
        auto copy = std::make_unique<QMimeData>();
        for (const QString& format : clipboard->formats()) {
            copy->setData(format, clipboard->data(format));
        }
        return copy;
    }
    void caretAtEnd() { text_->setProperty("cursorPosition", shownText().size()); }
    QString file(const QString& name, const QByteArray& bytes) {
        QFile out(folder_.filePath(name));
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        return out.fileName();
    }
    // The icons the open project holds, with thumbnails.
    void holdIcon(const std::string& slug, const std::string& title) {
        Icon icon;
        icon.slug = slug;
        icon.title = title;
        hub_->fakeHome().icons.insert_or_assign(
            setID_ + "/" + slug, IconSnapshot(icon, setID_, hub_->store().iconFolder(setID_, slug),
                                              hub_->store().iconImageURL(setID_, slug), std::nullopt));
        QImage thumbnail(8, 8, QImage::Format_ARGB32_Premultiplied);
        thumbnail.fill(Qt::yellow);
        hub_->fakeHome().thumbnails[setID_ + "/" + slug] = QVariant(thumbnail);
    }
    // Drags `mime` over the field's text and drops it there; the drop's acceptance.
    bool drag(const QMimeData& mime, bool drop, bool* hovered = nullptr) {
        const QPointF point(text_->width() - 2, 5);
        QDragEnterEvent enter(point.toPoint(), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(text_, &enter);
        if (hovered != nullptr) {
            *hovered = controller_->dragHover();
        }
        if (!enter.isAccepted()) {
            return false;
        }
        if (!drop) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(text_, &leave);
            return true;
        }
        QDropEvent dropped(point, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(text_, &dropped);
        return dropped.isAccepted();
    }
};

TEST_F(ComposerPaste, ACopyWritesTheComposerFlavourAndThePromptTextOnly) {
    build();
    Token image = imagePill(3);
    Token sun = iconPill("sun", "Sun");
    chat_->setDraft(ComposerDraft{{Part::text("hi "), Part::token(image), Part::text(" / "), Part::token(sun)}});
    auto copy = copied(0, 8);
    EXPECT_EQ(copy->formats(), (QStringList{ComposerClipboard::type(), QStringLiteral("text/plain")}));
    EXPECT_EQ(copy->text(), "hi [Image #3] / \"Sun\"");
    // Nothing selected: nothing written.
    QGuiApplication::clipboard()->setText("before");
    text_->setProperty("cursorPosition", 2);
    controller_->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST_F(ComposerPaste, APastedCopyKeepsItsPillsAndItsNumberWhereItIsFree) {
    build();
    Token image = imagePill(2);
    chat_->setDraft(ComposerDraft{{Part::text("a "), Part::token(image)}});
    auto copy = copied(2, 3);
    // Back into the same draft: the same pill again, one image, the same number.
    caretAtEnd();
    ASSERT_TRUE(controller_->read(copy.get()));
    EXPECT_EQ(chat_->draft().tokens().size(), 2u);
    EXPECT_EQ(chat_->draft().tokens()[1].get(), image.get());
    EXPECT_EQ(chat_->draft().images().size(), 1u);
    EXPECT_EQ(numbers(chat_->draft()), (std::vector<std::int64_t>{2, 2}));

    // Another chat whose draft is free of 2 keeps it; one holding a 2 renumbers the paste.
    field_->setProperty("session", QVariant::fromValue<QObject*>(other_.get()));
    ASSERT_TRUE(controller_->read(copy.get()));
    EXPECT_EQ(numbers(other_->draft()), (std::vector<std::int64_t>{2}));
    other_->setDraft(ComposerDraft{{Part::token(imagePill(2)), Part::text(" ")}});
    caretAtEnd();
    ASSERT_TRUE(controller_->read(copy.get()));
    EXPECT_EQ(numbers(other_->draft()), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(other_->draft().images().size(), 2u);

    // Paste as plain text takes the prompt text, not the pills.
    QGuiApplication::clipboard()->setMimeData(copied(0, 1).release());
    other_->setDraft(ComposerDraft{});
    controller_->pastePlain();
    EXPECT_EQ(other_->draft().text(), "[Image #2]");
    EXPECT_TRUE(other_->draft().tokens().empty());
}

TEST_F(ComposerPaste, TheRegistryKeepsThirtyTwoPillsUnlessOneCopyHoldsMore) {
    build();
    // Copies of `count` new pills.
    auto copyOf = [&](int count, std::optional<std::string> text = std::nullopt) {
        std::vector<Part> parts;
        if (text) {
            parts.push_back(Part::text(*text));
        }
        for (int i = 1; i <= count; ++i) {
            parts.push_back(Part::token(imagePill(i)));
        }
        chat_->setDraft(ComposerDraft{parts});
        return copied(0, static_cast<int>(parts.size()) + (text ? static_cast<int>(text->size()) - 1 : 0));
    };
    copyOf(40);
    EXPECT_EQ(ComposerClipboard::registrySize(), 40u);
    auto early = copyOf(10, "x");
    EXPECT_EQ(ComposerClipboard::registrySize(), 10u);
    copyOf(20);
    EXPECT_EQ(ComposerClipboard::registrySize(), 30u);
    field_->setProperty("session", QVariant::fromValue<QObject*>(other_.get()));
    ASSERT_TRUE(controller_->read(early.get()));
    EXPECT_EQ(other_->draft().tokens().size(), 8u);  // the limit of a message
    field_->setProperty("session", QVariant::fromValue<QObject*>(chat_.get()));
    copyOf(5);
    EXPECT_EQ(ComposerClipboard::registrySize(), 5u);
    // Its pills are forgotten: the copy pastes as its text alone.
    other_->setDraft({});
    field_->setProperty("session", QVariant::fromValue<QObject*>(other_.get()));
    ASSERT_TRUE(controller_->read(early.get()));
    EXPECT_EQ(other_->draft(), (ComposerDraft{{Part::text("x")}}));
}

TEST_F(ComposerPaste, BrokenComposerDataFallsThroughToTheText) {
    build();
    QMimeData mime;
    mime.setData(ComposerClipboard::type(), R"([{"text":{"_0":"a"},"pill":{"_0":"x"}}])");
    mime.setText("plain words");
    EXPECT_FALSE(controller_->read(&mime));
    auto* clipboard = new QMimeData();
    clipboard->setData(ComposerClipboard::type(), mime.data(ComposerClipboard::type()));
    clipboard->setText("plain words");
    QGuiApplication::clipboard()->setMimeData(clipboard);
    controller_->paste();
    EXPECT_EQ(chat_->draft().text(), "plain words");
}

TEST_F(ComposerPaste, DraggedIconsBecomePillsExceptTheChatsOwnAndBrokenPayloads) {
    holdIcon("sun", "Sun");
    holdIcon("moon", "Moon");
    auto iconChat = makeChat(agent::ConversationScope::icon(setID_, "sun"));
    build(iconChat.get());
    chat_->setDraft({});
    QMimeData mime;
    mime.setData(iconType, QByteArray::fromStdString(IconDragItems{{{setID_, "sun"}, {setID_, "moon"}, {setID_, "gone"}}}.encode()));
    ASSERT_TRUE(controller_->read(&mime));
    ASSERT_EQ(iconChat->draft().tokens().size(), 1u);
    EXPECT_EQ(iconChat->draft().text(), "\"Moon\" ");
    EXPECT_EQ(iconChat->draft().tokens()[0]->thumbnail().value<QImage>().pixelColor(0, 0), QColor(Qt::yellow));
    // Only its own icon: nothing to insert, so not handled.
    QMimeData own;
    own.setData(iconType, QByteArray::fromStdString(IconDragItems{{{setID_, "sun"}}}.encode()));
    EXPECT_FALSE(controller_->read(&own));
    // A payload missing a slug fails whole; the drop then falls back to its text.
    QMimeData broken;
    broken.setData(iconType, R"({"icons":[{"set":"set-001","slug":"moon"},{"set":"set-001"}]})");
    broken.setText("fallback");
    EXPECT_FALSE(controller_->read(&broken));
    EXPECT_TRUE(drag(broken, true));
    EXPECT_EQ(iconChat->draft().text(), "\"Moon\" fallback");
}

TEST_F(ComposerPaste, ImagesLoadIntoNumberedPillsUnderTheLimit) {
    build();
    // Seven attachments; three image files dropped: one fits.
    std::vector<Part> seven;
    for (int i = 1; i <= 7; ++i) {
        seven.push_back(Part::token(imagePill(i)));
        seven.push_back(Part::text(" "));
    }
    chat_->setDraft(ComposerDraft{seven});
    caretAtEnd();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(file("a.png", pngOf(Qt::red))), QUrl::fromLocalFile(file("b.png", pngOf(Qt::green))),
                   QUrl::fromLocalFile(file("c.png", pngOf(Qt::blue)))});
    ASSERT_TRUE(controller_->read(&files));
    EXPECT_EQ(chat_->loadingImages(), 1);
    EXPECT_EQ(chat_->attachmentNote(), "2 images were left out. A message takes 8 images at most.");
    ASSERT_TRUE(waitUntil([&] { return chat_->draft().tokens().size() == 8; }));
    EXPECT_EQ(chat_->loadingImages(), 0);
    EXPECT_EQ(numbers(chat_->draft()).back(), 8);
    const auto* loaded = chat_->draft().tokens().back()->kind().as<ComposerToken::Kind::Image>();
    EXPECT_EQ(loaded->image.mediaType, "image/png");
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(loaded->image.base64)), pngOf(Qt::red));
    EXPECT_FALSE(chat_->draft().tokens().back()->thumbnail().value<QImage>().isNull());

    // Full: a paste is consumed, nothing loads, and the note says why.
    QMimeData one;
    one.setData("image/png", pngOf(Qt::red));
    EXPECT_TRUE(controller_->read(&one));
    EXPECT_EQ(chat_->loadingImages(), 0);
    EXPECT_EQ(chat_->attachmentNote(), "1 image was left out. A message takes 8 images at most.");
}

TEST_F(ComposerPaste, AnImageThatCannotBeReadIsLeftOutAndTheComposerSaysSo) {
    build();
    caretAtEnd();
    const QByteArray whole = pngOf(Qt::red);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(file("cut.png", whole.left(whole.size() - 20))),
                   QUrl::fromLocalFile(file("whole.png", whole))});
    ASSERT_TRUE(controller_->read(&files));
    ASSERT_TRUE(waitUntil([&] { return chat_->loadingImages() == 0; }));
    EXPECT_EQ(chat_->draft().tokens().size(), 1u);
    EXPECT_EQ(chat_->attachmentNote(), "The image could not be read, so it was left out.");
}

TEST_F(ComposerPaste, PastedTextStopsAtTheLengthOfAMessageAndTheComposerSaysSo) {
    build();
    chat_->setDraft(ComposerDraft{{Part::text("Begin: ")}});
    caretAtEnd();
    // Three megabytes of one word: the field keeps what a message holds.
    QGuiApplication::clipboard()->setText(QString(3'000'000, QLatin1Char('w')));
    controller_->paste();
    const std::string text = chat_->draft().text();
    EXPECT_EQ(QString::fromStdString(text).size(), PromptLimit::characters);
    EXPECT_EQ(text.rfind("Begin: w", 0), 0u);
    EXPECT_EQ(chat_->attachmentNote(), "The text was cut: a message holds at most 100,000 characters.");
    // Full: more text goes nowhere, and the note stays.
    controller_->paste();
    EXPECT_EQ(QString::fromStdString(chat_->draft().text()).size(), PromptLimit::characters);
}

TEST_F(ComposerPaste, TwoImagesPastedOverASelectionReplaceItNumberedInTurn) {
    build();
    chat_->setDraft(ComposerDraft{{Part::text("replace this please")}});
    QMetaObject::invokeMethod(text_, "select", Q_ARG(int, 8), Q_ARG(int, 12));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(file("a.png", pngOf(Qt::red))), QUrl::fromLocalFile(file("b.png", pngOf(Qt::green)))});
    ASSERT_TRUE(controller_->read(&files));
    ASSERT_TRUE(waitUntil([&] { return chat_->loadingImages() == 0; }));
    EXPECT_EQ(chat_->draft().text(), "replace [Image #1] [Image #2] please");
    EXPECT_EQ(chat_->imageNumber(), 2);
}

TEST_F(ComposerPaste, ImagesStillLoadingForAChatLeftBehindAreDroppedAndItsCountComesBack) {
    build();
    chat_->setDraft(ComposerDraft{{Part::text("first")}});
    other_->setDraft(ComposerDraft{{Part::text("second")}});
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(file("a.png", pngOf(Qt::red))), QUrl::fromLocalFile(file("b.png", pngOf(Qt::green)))});
    ASSERT_TRUE(controller_->read(&files));
    EXPECT_EQ(chat_->loadingImages(), 2);
    field_->setProperty("session", QVariant::fromValue<QObject*>(other_.get()));
    ASSERT_TRUE(waitUntil([&] { return chat_->loadingImages() == 0; }));
    test::pump(20);
    EXPECT_EQ(chat_->draft().text(), "first");
    EXPECT_EQ(other_->draft().text(), "second");
    // The chat itself going away while its images load is no harm either.
    ASSERT_TRUE(controller_->read(&files));
    EXPECT_EQ(other_->loadingImages(), 2);
    field_->setProperty("session", QVariant::fromValue<QObject*>(nullptr));
    other_.reset();
    QThreadPool::globalInstance()->waitForDone();
    test::pump(20);
}

TEST_F(ComposerPaste, DropsOnTheTextTakeImagesAndIconsAndRefuseOtherFiles) {
    holdIcon("moon", "Moon");
    build();
    QMimeData textFile;
    textFile.setUrls({QUrl::fromLocalFile(file("notes.txt", "notes"))});
    bool hovered = true;
    EXPECT_FALSE(drag(textFile, false, &hovered));
    EXPECT_FALSE(hovered);
    QMimeData image;
    image.setUrls({QUrl::fromLocalFile(file("a.png", pngOf(Qt::red)))});
    EXPECT_TRUE(drag(image, false, &hovered));
    EXPECT_TRUE(hovered);
    EXPECT_FALSE(controller_->dragHover());
    EXPECT_TRUE(drag(image, true));
    EXPECT_FALSE(controller_->dragHover());
    ASSERT_TRUE(waitUntil([&] { return chat_->draft().tokens().size() == 1; }));
    QMimeData icons;
    icons.setData(iconType, QByteArray::fromStdString(IconDragItems{{{setID_, "moon"}}}.encode()));
    EXPECT_TRUE(drag(icons, true, &hovered));
    EXPECT_TRUE(hovered);
    EXPECT_EQ(chat_->draft().tokens().size(), 2u);
    // Plain text is taken without the drop highlight.
    QMimeData words;
    words.setText("some words");
    EXPECT_TRUE(drag(words, false, &hovered));
    EXPECT_FALSE(hovered);
    // A disabled field takes no drop at all.
    field_->setProperty("isEnabled", false);
    EXPECT_FALSE(controller_->dropAround(&icons));
}

TEST_F(ComposerPaste, ADropAroundTheFieldReadsItAndGivesTheFieldTheFocus) {
    holdIcon("moon", "Moon");
    build();
    window_.show();
    window_.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_, korvanta::test::windowWait));
    EXPECT_FALSE(text_->hasActiveFocus());
    QMimeData icons;
    icons.setData(iconType, QByteArray::fromStdString(IconDragItems{{{setID_, "moon"}}}.encode()));
    ASSERT_TRUE(controller_->dropAround(&icons));
    EXPECT_TRUE(text_->hasActiveFocus());
    EXPECT_EQ(chat_->draft().text(), "\"Moon\" ");
    QMimeData nothing;
    nothing.setData("application/x-other", "x");
    EXPECT_FALSE(controller_->dropAround(&nothing));
}

} // namespace
} // namespace korvanta::app
