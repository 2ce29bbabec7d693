/*
 * Keeps a guarded pointer to the choice model and a provider name, and lays out that provider's
 * menu on fill(). The setters only announce a change; the rows stay as they were until the next
 * fill().
 */
#include "app/Settings/ImageModelMenuContent.hpp"

#include "app/Settings/ImageModelChoiceModel.hpp"
#include "app/Settings/ImageModelMenu.hpp"

namespace korvanta::app {

QObject* ImageModelMenuContent::imagesObject() const { return images_.data(); }

void ImageModelMenuContent::setImagesObject(QObject* images) {
    auto* model = qobject_cast<ImageModelChoiceModel*>(images);
    if (model == images_) {
        return;
    }
    images_ = model;
    emit imagesChanged();
}

void ImageModelMenuContent::setProvider(const QString& provider) {
    if (provider == provider_) {
        return;
    }
    provider_ = provider;
    emit providerChanged();
}

void ImageModelMenuContent::fill() {
    // Comes before the checks, so a missing model or unknown provider leaves an empty menu, not
    // the previous rows.
    clear();
    const auto provider = imageProvider(provider_.toStdString());
    if (!images_ || !provider) {
        return;
    }
    auto& choice = images_->choice();
    QPointer<ImageModelChoiceModel> images = images_;
    const ImageProvider which = *provider;
    ImageModelMenu::add(*this, choice.options(which), choice.model(which), [images, which](const std::string& id) {
        if (images) {
            images->choice().pickModel(id, which);
        }
    });
}

} // namespace korvanta::app
