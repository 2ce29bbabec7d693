#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include "TestSupport.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Composer/SkillChoice.hpp"
#include "app/Look/Look.hpp"
#include "app/Options/ComposerPopoverModel.hpp"
#include "app/Options/OptionsTypes.hpp"
#include "app/Settings/ImageModelChoiceModel.hpp"
#include "app/Settings/SettingsTypes.hpp"
#include "tests/app/Settings/ImageModelHarness.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/FakeHub.hpp"
#include "tests/app/Support/Items.hpp"

namespace korvanta::test {

// The options popover and the background task line in a stand-in for the chat pane's foot,
// over the application's real model (its image-model choice with a loopback OpenAI and
// OpenRouter, and its skill choice over a skills folder in `dir`) and a chat of the scripted
// sample conversation, which has rows (so it keeps its agent) and background tasks. Folders
// the popover opens are recorded.
class OptionsFixture {
public:
    OptionsFixture(const std::filesystem::path& dir, const std::string& imageJSON,
                   const std::vector<std::pair<ImageProvider, std::string>>& keys)
        : images_(dir / "app", imageJSON, keys), hub_(dir / "project") {
        std::filesystem::create_directories(dir / "project/.korvanta/sets");
        hub_.skillChoice = &images_.model().skills();
        session_ = std::make_unique<app::AgentSession>(&hub_, agent::ConversationScope::set("set-1"), true);
        session_->activate();
    }

    ~OptionsFixture() {
        window_.reset();
        session_.reset();
    }

    // The stand-in window, shown.
    QQuickWindow* open(const QString& qmlFile) {
        app::Look::install(engine_);
        app::SettingsTypes::install();
        app::OptionsTypes::registerTypes();
        QQmlComponent component(&engine_, QUrl::fromLocalFile(qmlFile));
        QObject* made = component.createWithInitialProperties(
            {{"session", QVariant::fromValue<QObject*>(session_.get())},
             {"images", QVariant::fromValue<QObject*>(&images_.model().images())}});
        if (made == nullptr) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return nullptr;
        }
        window_.reset(qobject_cast<QQuickWindow*>(made));
        popoverModel()->openFolder = [this](const std::filesystem::path& folder) { openedFolders.push_back(folder); };
        window_->show();
        waitUntil([&] { return window_->isExposed() && images_.model().images().loaded(); });
        return window_.get();
    }

    QObject* popover() const { return window_->property("popover").value<QObject*>(); }
    app::ComposerPopoverModel* popoverModel() const {
        QObject* body = popover()->property("body").value<QObject*>();
        return qobject_cast<app::ComposerPopoverModel*>(body->property("model").value<QObject*>());
    }
    bool popoverOpen() const { return popover()->property("opened").toBool(); }
    void openPopover() {
        QMetaObject::invokeMethod(popover(), "open");
        waitUntil([&] { return popoverOpen(); });
    }
    QStringList settingsOpened() const { return window_->property("settingsOpened").toStringList(); }

    ImageModelHarness& images() { return images_; }
    app::SkillChoice& skills() { return images_.model().skills(); }
    app::AgentSession& session() { return *session_; }
    QQuickWindow* window() const { return window_.get(); }

    std::vector<std::filesystem::path> openedFolders;

private:
    ImageModelHarness images_;
    FakeHub hub_;
    std::unique_ptr<app::AgentSession> session_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
};

} // namespace korvanta::test
