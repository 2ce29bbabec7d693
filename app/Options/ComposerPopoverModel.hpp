#pragma once

#include <filesystem>
#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "app/Options/ChipListModel.hpp"

namespace korvanta::app {

class AgentSession;
class ImageModelChoiceModel;
class SkillChoice;

// The options popover of one chat's composer: the chips of its Agent, Model, Permissions, Style
// and Image Model sections and the image model row, read from the chat, the application's skill
// choice and its image-model choice, and the picks that go back to them. A pick never turns a
// chip on itself: the chips follow the owners' state, which may refuse a pick. The chip lists
// tell exactly what changed. GUI thread only.
class ComposerPopoverModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sourcesChanged)
    Q_PROPERTY(QObject* images READ imagesObject WRITE setImagesObject NOTIFY sourcesChanged)
    // The sections' chips (see ChipListModel).
    Q_PROPERTY(QObject* agents READ agentsObject CONSTANT)
    Q_PROPERTY(QObject* models READ modelsObject CONSTANT)
    Q_PROPERTY(QObject* modes READ modesObject CONSTANT)
    Q_PROPERTY(QObject* styles READ stylesObject CONSTANT)
    Q_PROPERTY(QObject* imageChips READ imageChipsObject CONSTANT)
    // The Style section shows while the chat's hub holds a skill choice.
    Q_PROPERTY(bool hasStyle READ hasStyle NOTIFY hasStyleChanged)
    // {"form", "title", "maker", "help", "accessibleName", "accessibleValue", "details": [..]}
    Q_PROPERTY(QVariantMap imageRow READ imageRow NOTIFY imagesChanged)
    // The chosen image provider's raw value.
    Q_PROPERTY(QString provider READ provider NOTIFY imagesChanged)

public:
    explicit ComposerPopoverModel(QObject* parent = nullptr);

    QObject* sessionObject() const;
    void setSessionObject(QObject* session);
    QObject* imagesObject() const;
    void setImagesObject(QObject* images);

    const ChipListModel& agents() const { return agents_; }
    const ChipListModel& models() const { return models_; }
    const ChipListModel& modes() const { return modes_; }
    bool hasStyle() const { return hasStyle_; }
    const ChipListModel& styles() const { return styles_; }
    const ChipListModel& imageChips() const { return imageChips_; }
    QVariantMap imageRow() const { return imageRow_; }
    QString provider() const;

    // The popover came on screen: the chosen provider's model list is asked for when it never
    // was, and the skills folder is listed.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void pickAgent(const QString& id);
    Q_INVOKABLE void pickModel(const QString& id);
    Q_INVOKABLE void pickMode(const QString& id);
    Q_INVOKABLE void pickSkill(const QString& id);
    // Chooses the provider; returns true when its chip leads to the settings instead (the
    // popover then closes and opens them).
    Q_INVOKABLE bool pickImage(const QString& id);
    Q_INVOKABLE void retryModels();
    // "Custom skill": makes the skills folder and opens it; a folder that cannot be made is
    // told in the chat instead.
    Q_INVOKABLE void customSkill();

    // Opens a folder with its default handler (the desktop's, through FileReveal, when empty).
    std::function<void(const std::filesystem::path&)> openFolder;

signals:
    void sourcesChanged();
    void hasStyleChanged();
    void imagesChanged();

private:
    QObject* agentsObject() { return &agents_; }
    QObject* modelsObject() { return &models_; }
    QObject* modesObject() { return &modes_; }
    QObject* stylesObject() { return &styles_; }
    QObject* imageChipsObject() { return &imageChips_; }
    SkillChoice* skills() const;
    void refreshChoices();
    void refreshImages();
    void rewatch();

    QPointer<AgentSession> session_;
    QPointer<ImageModelChoiceModel> images_;
    QPointer<SkillChoice> watchedSkills_;
    QList<QMetaObject::Connection> sessionWatch_;
    QList<QMetaObject::Connection> skillWatch_;
    QList<QMetaObject::Connection> imageWatch_;
    ChipListModel agents_;
    ChipListModel models_;
    ChipListModel modes_;
    bool hasStyle_ = false;
    ChipListModel styles_;
    ChipListModel imageChips_;
    QVariantMap imageRow_;
};

} // namespace korvanta::app
