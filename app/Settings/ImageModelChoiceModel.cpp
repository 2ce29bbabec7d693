/*
 * Adapts the agent's image-model choice to Qt. The constructor supplies the executors and the
 * change callback before it creates the choice, so work goes out and results come back through
 * AgentIO, and each changed field becomes a signal. Getters build their maps from the choice on
 * every call and cache nothing. Calls from the views name a provider by its raw text; providerOf
 * turns that into the enum, and an unknown name does nothing or gives an empty or false answer.
 */
#include "app/Settings/ImageModelChoiceModel.hpp"

#include <QPointer>
#include <QVariantList>

#include "app/Hosts/AgentIO.hpp"

namespace korvanta::app {

using agent::ImageModelChoice;

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

std::optional<ImageProvider> providerOf(const QString& raw) { return imageProvider(raw.toStdString()); }

} // namespace

ImageModelChoiceModel::ImageModelChoiceModel(ImageModelChoice::Dependencies dependencies,
                                             agent::KeyStoreChoice::Kind keyStore, QObject* parent)
    : QObject(parent), keyStore_(keyStore) {
    dependencies.background = [](std::function<void()> work) { AgentIO::start(std::move(work)); };
    // The choice belongs to this model and drops answers that arrive after it is gone.
    dependencies.main = [self = QPointer<QObject>(this)](std::function<void()> work) {
        AgentIO::deliver(self, std::move(work));
    };
    dependencies.changed = [this](ImageModelChoice::Field field) {
        // With no default branch, a compiler that checks enum switches can report a new Field that
        // has no signal here.
        switch (field) {
        case ImageModelChoice::Field::settings:
            // Covers both the provider and the chosen models, which share this notifier.
            emit settingsChanged();
            break;
        case ImageModelChoice::Field::masks:
            emit masksChanged();
            break;
        case ImageModelChoice::Field::checks:
            emit checksChanged();
            break;
        case ImageModelChoice::Field::lists:
            emit listsChanged();
            break;
        case ImageModelChoice::Field::problem:
            emit problemChanged();
            break;
        case ImageModelChoice::Field::loaded:
            // Also refreshes settingsPath, which has no signal of its own.
            emit loadedChanged();
            break;
        }
    };
    // The dependencies are moved into the choice, so the executors and the callback have to be in
    // place before this line.
    choice_ = std::make_unique<ImageModelChoice>(std::move(dependencies));
}

// Delegates the common set-up, then keeps what only the full key store choice can tell. keyFile_
// stays empty unless the keys are kept in a file, and the pane model takes an empty path to mean
// that there is no key file to follow.
ImageModelChoiceModel::ImageModelChoiceModel(ImageModelChoice::Dependencies dependencies,
                                             const agent::KeyStoreChoice& keyStore, const std::filesystem::path& home,
                                             QObject* parent)
    : ImageModelChoiceModel(std::move(dependencies), keyStore.kind, parent) {
    customKeyPlace_ = text(keyStore.customKeyPlace(home));
    if (keyStore.kind == agent::KeyStoreChoice::Kind::file) {
        keyFile_ = keyStore.file;
    }
}

ImageModelChoiceModel::~ImageModelChoiceModel() = default;

QString ImageModelChoiceModel::provider() const { return text(rawValue(choice_->provider())); }

QVariantMap ImageModelChoiceModel::models() const {
    QVariantMap result;
    // The settings hold models under raw provider names already, so the key needs no rawValue,
    // unlike in the maps below.
    for (const auto& [raw, model] : choice_->settings().models) {
        result.insert(text(raw), text(model));
    }
    return result;
}

QVariantMap ImageModelChoiceModel::masks() const {
    QVariantMap result;
    for (const auto& [provider, mask] : choice_->masks()) {
        result.insert(text(rawValue(provider)), text(mask));
    }
    return result;
}

QVariantMap ImageModelChoiceModel::checks() const {
    QVariantMap result;
    for (const auto& [provider, check] : choice_->checks()) {
        // The last branch takes whatever the first two don't name, so a state added to KeyCheck
        // would read as "works" until it gets a branch.
        QString state = check.state == ImageModelChoice::KeyCheck::State::failed     ? "failed"
                        : check.state == ImageModelChoice::KeyCheck::State::checking ? "checking"
                                                                                      : "works";
        result.insert(text(rawValue(provider)), QVariantMap{{"state", state}, {"message", text(check.message)}});
    }
    return result;
}

QVariantMap ImageModelChoiceModel::lists() const {
    QVariantMap result;
    for (const auto& [provider, list] : choice_->lists()) {
        // Here the fallback is "loading", so a further list state would look like a list still on
        // its way.
        QString state = list.state == ImageModelChoice::ModelList::State::loaded   ? "loaded"
                        : list.state == ImageModelChoice::ModelList::State::failed ? "failed"
                                                                                    : "loading";
        QVariantList options;
        for (const auto& option : list.options) {
            // An option without a note gets an empty string, so each entry has the same three
            // keys.
            options.append(QVariantMap{{"id", text(option.id)},
                                       {"name", text(option.name)},
                                       {"note", option.note ? text(*option.note) : QString()}});
        }
        result.insert(text(rawValue(provider)),
                      QVariantMap{{"state", state}, {"message", text(list.message)}, {"options", options}});
    }
    return result;
}

QString ImageModelChoiceModel::problem() const {
    return choice_->problem() ? text(*choice_->problem()) : QString();
}

bool ImageModelChoiceModel::loaded() const { return choice_->loaded(); }

QString ImageModelChoiceModel::settingsPath() const {
    auto file = choice_->settingsFile();
    // The choice may not know its file yet; the views get an empty text for that.
    return file ? text(*file) : QString();
}

QString ImageModelChoiceModel::keyStore() const {
    return keyStore_ == agent::KeyStoreChoice::Kind::secretService ? "secretService" : "file";
}

void ImageModelChoiceModel::reload() { choice_->reload(); }

void ImageModelChoiceModel::reload(std::function<void()> done) { choice_->reload(std::move(done)); }

bool ImageModelChoiceModel::hasKey(const QString& provider) const {
    auto known = providerOf(provider);
    // The && keeps an unknown name from being dereferenced and makes it count as having no key.
    return known && choice_->hasKey(*known);
}

bool ImageModelChoiceModel::canSelect(const QString& provider) const {
    auto known = providerOf(provider);
    return known && choice_->canSelect(*known);
}

void ImageModelChoiceModel::select(const QString& provider) {
    if (auto known = providerOf(provider)) {
        choice_->select(*known);
    }
}

QString ImageModelChoiceModel::model(const QString& provider) const {
    auto known = providerOf(provider);
    if (!known) {
        return {};
    }
    auto model = choice_->model(*known);
    return model ? text(*model) : QString();
}

void ImageModelChoiceModel::pickModel(const QString& model, const QString& provider) {
    if (auto known = providerOf(provider)) {
        // The views have no way to pass an absent value, so an empty string stands for it and
        // becomes nullopt here.
        choice_->pickModel(model.isEmpty() ? std::nullopt : std::optional<std::string>(model.toStdString()), *known);
    }
}

void ImageModelChoiceModel::pick(const QString& provider, const QString& model) {
    if (auto known = providerOf(provider)) {
        // Unlike in pickModel, an empty model is not turned into nullopt but passed on as an empty
        // string.
        choice_->pick(*known, model.toStdString());
    }
}

void ImageModelChoiceModel::saveKey(const QString& key, const QString& provider) {
    if (auto known = providerOf(provider)) {
        // Passes the key on untrimmed. The pane model's saveKey trims it first and calls the
        // choice directly, with a callback for when the save is done.
        choice_->saveKey(key.toStdString(), *known);
    }
}

void ImageModelChoiceModel::removeKey(const QString& provider) {
    if (auto known = providerOf(provider)) {
        choice_->removeKey(*known);
    }
}

void ImageModelChoiceModel::loadModels(const QString& provider, bool force) {
    if (auto known = providerOf(provider)) {
        // The pane model uses the same flag: false when it asks for the lists as a matter of
        // course, true when the user retries.
        choice_->loadModels(*known, force);
    }
}

} // namespace korvanta::app
