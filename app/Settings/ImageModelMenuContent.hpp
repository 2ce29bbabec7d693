#pragma once

#include <QPointer>
#include <QString>

#include "app/Look/MenuContent.hpp"

namespace korvanta::app {

class ImageModelChoiceModel;

// The model menu of one provider as a menu's content: `fill` lays out the provider's options
// (ImageModelMenu) with its current model checked; choosing a row picks that model for the
// provider. The settings' Model row and the composer show it in a KitMenu.
class ImageModelMenuContent : public MenuContent {
    Q_OBJECT
    Q_PROPERTY(QObject* images READ imagesObject WRITE setImagesObject NOTIFY imagesChanged)
    Q_PROPERTY(QString provider READ provider WRITE setProvider NOTIFY providerChanged)

public:
    explicit ImageModelMenuContent(QObject* parent = nullptr) : MenuContent(parent) {}

    QObject* imagesObject() const;
    void setImagesObject(QObject* images);
    QString provider() const { return provider_; }
    void setProvider(const QString& provider);

    // Empties the menu and fills it with the provider's options as they are now.
    Q_INVOKABLE void fill();

signals:
    void imagesChanged();
    void providerChanged();

private:
    QPointer<ImageModelChoiceModel> images_;
    QString provider_;
};

} // namespace korvanta::app
