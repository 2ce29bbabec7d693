#include "app/Options/ComposerPopoverModel.hpp"

#include <exception>

#include "agent/Conversation/Harness.hpp"
#include "agent/Permissions/PermissionMode.hpp"
#include "app/Base/FileReveal.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Chat/SessionHub.hpp"
#include "app/Composer/SkillChoice.hpp"
#include "app/Options/ChoiceChips.hpp"
#include "app/Options/ImageModelSection.hpp"
#include "app/Settings/ImageModelChoiceModel.hpp"
#include "core/Skill/SkillSource.hpp"

namespace korvanta::app {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

} // namespace

ComposerPopoverModel::ComposerPopoverModel(QObject* parent) : QObject(parent) {}

QObject* ComposerPopoverModel::sessionObject() const { return session_.data(); }
QObject* ComposerPopoverModel::imagesObject() const { return images_.data(); }

void ComposerPopoverModel::setSessionObject(QObject* session) {
    auto* chat = qobject_cast<AgentSession*>(session);
    if (chat == session_) {
        return;
    }
    for (const auto& connection : sessionWatch_) {
        disconnect(connection);
    }
    sessionWatch_.clear();
    session_ = chat;
    if (chat != nullptr) {
        auto refresh = [this] { refreshChoices(); };
        sessionWatch_ << connect(chat, &AgentSession::choicesChanged, this, refresh)
                      << connect(chat, &AgentSession::reportedModelChanged, this, refresh)
                      << connect(chat, &AgentSession::isEmptyChanged, this, refresh)
                      << connect(chat, &AgentSession::sessionIDChanged, this, refresh)
                      << connect(chat, &AgentSession::loadingHistoryChanged, this, refresh)
                      << connect(chat, &QObject::destroyed, this, refresh);
    }
    emit sourcesChanged();
    refreshChoices();
}

void ComposerPopoverModel::setImagesObject(QObject* images) {
    auto* choice = qobject_cast<ImageModelChoiceModel*>(images);
    if (choice == images_) {
        return;
    }
    for (const auto& connection : imageWatch_) {
        disconnect(connection);
    }
    imageWatch_.clear();
    images_ = choice;
    if (choice != nullptr) {
        auto refresh = [this] { refreshImages(); };
        imageWatch_ << connect(choice, &ImageModelChoiceModel::settingsChanged, this, refresh)
                    << connect(choice, &ImageModelChoiceModel::masksChanged, this, refresh)
                    << connect(choice, &ImageModelChoiceModel::listsChanged, this, refresh)
                    << connect(choice, &ImageModelChoiceModel::problemChanged, this, refresh)
                    << connect(choice, &ImageModelChoiceModel::loadedChanged, this, refresh);
    }
    emit sourcesChanged();
    refreshImages();
}

SkillChoice* ComposerPopoverModel::skills() const {
    SessionHub* hub = session_ ? session_->hub() : nullptr;
    return hub != nullptr ? hub->skills() : nullptr;
}

void ComposerPopoverModel::rewatch() {
    SkillChoice* choice = skills();
    if (choice == watchedSkills_) {
        return;
    }
    for (const auto& connection : skillWatch_) {
        disconnect(connection);
    }
    skillWatch_.clear();
    watchedSkills_ = choice;
    if (choice != nullptr) {
        auto refresh = [this] { refreshChoices(); };
        skillWatch_ << connect(choice, &SkillChoice::skillsChanged, this, refresh)
                    << connect(choice, &SkillChoice::activeChanged, this, refresh)
                    << connect(choice, &QObject::destroyed, this, refresh);
    }
}

void ComposerPopoverModel::refreshChoices() {
    rewatch();
    AgentSession* chat = session_.data();
    if (chat == nullptr) {
        agents_.set({});
        models_.set({});
        modes_.set({});
    } else {
        agents_.set(ChoiceChips::agents(chat->harness(), chat->agentLocked()));
        models_.set(ChoiceChips::models(chat->modelOptions(), chat->checkedModel(), chat->reportedModel()));
        modes_.set(ChoiceChips::modes(chat->permissionMode()));
    }
    SkillChoice* choice = watchedSkills_.data();
    styles_.set(choice != nullptr ? ChoiceChips::styles(choice->skills(), choice->active()) : std::vector<OptionChip>{});
    if (hasStyle_ != (choice != nullptr)) {
        hasStyle_ = choice != nullptr;
        emit hasStyleChanged();
    }
}

void ComposerPopoverModel::refreshImages() {
    QVariantMap row{{"form", QStringLiteral("none")}, {"details", QStringList()}};
    if (images_) {
        const agent::ImageModelChoice& choice = images_->choice();
        imageChips_.set(ImageModelSection::chips(choice));
        const ImageModelSection::Row section = ImageModelSection::row(choice);
        QStringList details;
        for (const std::string& line : section.details) {
            details << text(line);
        }
        row = {{"provider", provider()},
               {"form", text(section.form)},
               {"title", text(section.title)},
               {"maker", text(section.maker)},
               {"help", text(section.help)},
               {"accessibleName", text(section.accessibleName)},
               {"accessibleValue", text(section.accessibleValue)},
               {"details", details}};
    } else {
        imageChips_.set({});
    }
    if (row != imageRow_) {
        imageRow_ = std::move(row);
        emit imagesChanged();
    }
}

QString ComposerPopoverModel::provider() const {
    return images_ ? text(rawValue(images_->choice().provider())) : QString();
}

void ComposerPopoverModel::shown() {
    if (images_) {
        if (auto wanted = ImageModelSection::listWanted(images_->choice())) {
            images_->loadModels(text(rawValue(*wanted)), false);
        }
    }
    if (SkillChoice* choice = skills()) {
        choice->refresh();
    }
}

void ComposerPopoverModel::pickAgent(const QString& id) {
    if (auto harness = agent::harnessFromRawValue(id.toStdString()); harness && session_) {
        session_->pickHarness(*harness);
    }
}

void ComposerPopoverModel::pickModel(const QString& id) {
    if (session_) {
        session_->pickModel(id.toStdString());
    }
}

void ComposerPopoverModel::pickMode(const QString& id) {
    if (auto mode = agent::permissionModeFromRawValue(id.toStdString()); mode && session_) {
        session_->pickPermissionMode(*mode);
    }
}

void ComposerPopoverModel::pickSkill(const QString& id) {
    SkillChoice* choice = skills();
    if (!session_ || choice == nullptr) {
        return;
    }
    const std::string wanted = id.toStdString();
    for (const DesignSkill& skill : choice->skills()) {
        if (skill.id() == wanted) {
            session_->pickSkill(skill);
            return;
        }
    }
}

bool ComposerPopoverModel::pickImage(const QString& id) {
    auto provider = imageProvider(id.toStdString());
    if (!provider || !images_) {
        return false;
    }
    if (!images_->choice().hasKey(*provider)) {
        return true;
    }
    images_->select(id);
    return false;
}

void ComposerPopoverModel::retryModels() {
    if (images_) {
        images_->loadModels(provider(), true);
    }
}

void ComposerPopoverModel::customSkill() {
    SkillChoice* choice = skills();
    if (choice == nullptr) {
        return;
    }
    try {
        SkillSource::createFolder(choice->folder());
    } catch (const std::exception& error) {
        if (session_) {
            session_->append(AgentRow::Kind::notice("Couldn't open the skills folder", std::string(error.what())));
        }
        return;
    }
    if (openFolder) {
        openFolder(choice->folder());
    } else {
        FileReveal::Options options;
        QPointer<AgentSession> chat = session_;
        options.done = [chat, folder = choice->folder()](FileReveal::Way way) {
            if (way == FileReveal::Way::failed && chat) {
                chat->append(AgentRow::Kind::notice("Couldn't open the skills folder", "No application opened " + folder.string()));
            }
        };
        FileReveal::open(choice->folder(), std::move(options));
    }
    choice->refresh();
}

} // namespace korvanta::app
