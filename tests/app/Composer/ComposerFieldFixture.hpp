/*
 * Puts a live composer field into a window and connects it to a chat session on a fake hub. The
 * constructor prepares the project folder, the hub, one set and two chats. build() then creates
 * the field from QML and stores the field, controller and text item that the other helpers use, so
 * it has to run before them. focus() comes next where a test types, because simulated keys are
 * sent to the window and reach only the item that has the focus.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/Chat/AgentSession.hpp"
#include "app/Composer/ComposerController.hpp"
#include "app/Composer/ComposerDocument.hpp"
#include "app/Look/Look.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/FakeHub.hpp"

namespace korvanta::test {

// The composer's field from the application's QML module in a window of its own, on two real
// chats of a project with one set.
class ComposerFieldFixture : public ::testing::Test {
protected:
    using Token = std::shared_ptr<const app::ComposerToken>;
    using Part = app::ComposerDraft::Part;

    // The set has to exist before the chats, because makeChat() takes setID_ as its default scope.
    ComposerFieldFixture() {
        project_ = std::filesystem::path(folder_.path().toStdString()) / "project";
        std::filesystem::create_directories(project_ / ".korvanta/sets");
        hub_ = std::make_unique<FakeHub>(project_);
        setID_ = hub_->store().createSet("Weather").id;
        chat_ = makeChat();
        other_ = makeChat();
        app::Look::install(engine_);
        window_.resize(420, 300);
    }

    // The items go first, while the engine, the window and the chats they are bound to still
    // exist. Then pool work is waited for and pending events are delivered, before the members are
    // destroyed.
    ~ComposerFieldFixture() override {
        items_.clear();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    // The session is given the hub as a bare pointer, so a chat made here must not outlive hub_.
    std::unique_ptr<app::AgentSession> makeChat(std::optional<agent::ConversationScope> scope = std::nullopt) {
        return std::make_unique<app::AgentSession>(hub_.get(), scope.value_or(agent::ConversationScope::set(setID_)),
                                                   false);
    }

    // The field on `session` (the first chat by default), in the window unless `detached`.
    QQuickItem* build(app::AgentSession* session = nullptr, const QByteArray& properties = "width: 330",
                      bool detached = false) {
        QQmlComponent component(&engine_);
        // The properties are pasted into the source as QML text, so several can be given on
        // separate lines. No Field.qml is written: the URL only gives the component a base address
        // and a name for its error messages.
        component.setData("import QtQuick\nimport Korvanta.App\nComposerField { placeholder: \"Message the agent\"\n" +
                              properties + "\n}",
                          QUrl::fromLocalFile(folder_.filePath("Field.qml")));
        if (!component.isReady()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        // Handed over as an initial property, so the session is there before the field's creation
        // is completed and not only after a first pass without one.
        QVariantMap initial{{"session", QVariant::fromValue<QObject*>(session != nullptr ? session : chat_.get())}};
        auto* item = qobject_cast<QQuickItem*>(component.createWithInitialProperties(initial));
        EXPECT_NE(item, nullptr) << component.errorString().toStdString();
        if (item == nullptr) {
            return nullptr;
        }
        // items_ owns the item. The parent set below is only the visual one, and the window does
        // not delete its visual children.
        items_.emplace_back(item);
        if (!detached) {
            item->setParentItem(window_.contentItem());
        }
        field_ = item;
        // The pointers follow the latest build(). The controller and the text item are read from
        // the field's QML properties and belong to the field, so they are not deleted here.
        controller_ = qobject_cast<app::ComposerController*>(item->property("controller").value<QObject*>());
        text_ = qobject_cast<QQuickItem*>(item->property("textItem").value<QObject*>());
        return item;
    }

    // Shows the window and gives the field the focus, as a click would.
    void focus() {
        window_.show();
        window_.requestActivate();
        // A failed ASSERT leaves only this function, and the calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_, korvanta::test::windowWait));
        text_->forceActiveFocus();
        ASSERT_TRUE(text_->hasActiveFocus());
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(&window_, key, modifiers); }
    void type(const QString& text) {
        for (QChar c : text) {
            // Qt's key codes for ASCII letters equal the upper-case characters, so "a" is sent as
            // key 0x41 with the text "a". Other characters have no such code and arrive through
            // their text alone. The loop goes by UTF-16 units, so a character outside the basic
            // plane would be split into two events.
            const int code = c.unicode() < 128 ? c.toUpper().unicode() : int(Qt::Key_unknown);
            QTest::sendKeyEvent(QTest::Click, &window_, static_cast<Qt::Key>(code), QString(c), Qt::NoModifier);
        }
    }
    int cursor() const { return text_->property("cursorPosition").toInt(); }
    QString shownText() const { return text_->property("text").toString(); }
    // The height of the visible part, which stops growing once the text scrolls, and not that of
    // the whole text.
    double viewHeight() const { return field_->findChild<QQuickItem*>("composerScroll")->height(); }

    static Token imagePill(std::int64_t number) {
        return app::ComposerToken::make(app::ComposerToken::Kind::image(number, agent::MessageImage{"image/png", "AA=="}));
    }
    Token iconPill(const std::string& slug, const std::string& title) {
        return app::ComposerToken::make(
            app::ComposerToken::Kind::icon(agent::AgentReference{setID_, slug, title, "/icons/" + slug + ".png"}));
    }

    // Members are destroyed in reverse order, so the order here matters: items before the window
    // and the engine, chats before the hub, and the folder last.
    QTemporaryDir folder_;
    std::filesystem::path project_;
    std::unique_ptr<FakeHub> hub_;
    std::string setID_;
    std::unique_ptr<app::AgentSession> chat_;
    std::unique_ptr<app::AgentSession> other_;
    QQmlEngine engine_;
    QQuickWindow window_;
    std::vector<std::unique_ptr<QQuickItem>> items_;
    QQuickItem* field_ = nullptr;
    app::ComposerController* controller_ = nullptr;
    QQuickItem* text_ = nullptr;
};

} // namespace korvanta::test
