/*
 * Works out what the image model page shows from the choice model and turns the page's actions
 * into calls on it. Changes in the choice or the requirements arrive in touch(), which announces
 * them, follows the files on disk and asks for model lists when the set of keyed providers
 * differs. editing_ is the provider whose key field is open, and waiting_ the one to be selected
 * once its key is saved and works. A key goes from addKey() to saveKey() or cancelKey() and ends
 * in closed().
 */
#include "app/Settings/ImageModelPaneModel.hpp"

#include "agent/ImageChoice/ImageModelChoice.hpp"
#include "agent/ImageChoice/ImageModelTexts.hpp"
#include "app/Look/MenuContent.hpp"
#include "app/Settings/CustomEndpointRows.hpp"
#include "app/Settings/ImageModelChoiceModel.hpp"
#include "app/Settings/ImageSettingsFollower.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta::app {

namespace {

using agent::ImageModelChoice;
using agent::ImageModelTexts;

QString text(const std::string& value) { return QString::fromStdString(value); }
QString raw(ImageProvider provider) { return text(rawValue(provider)); }
QString name(ImageProvider provider) { return text(displayName(provider)); }
std::optional<ImageProvider> providerOf(const QString& value) { return imageProvider(value.toStdString()); }

// The check's message without periods and spaces at either end.
QString stripped(const std::string& message) {
    // Periods and spaces are removed in any mix: "Key refused. ." becomes "Key refused". A message
    // of nothing else gives an empty text.
    const auto first = message.find_first_not_of(". ");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = message.find_last_not_of(". ");
    return text(message.substr(first, last - first + 1));
}

} // namespace

ImageModelPaneModel::ImageModelPaneModel(QObject* parent)
    : QObject(parent), providerMenu_(new MenuContent(this)), settingsFile_(new ImageSettingsFollower(this)),
      keyFile_(new ImageSettingsFollower(this)) {
    // A change in either file leads to the same full reload. images_ is tested when the signal
    // comes, because the followers live as long as this object while the choice model can be
    // replaced or go away.
    for (ImageSettingsFollower* follower : {settingsFile_, keyFile_}) {
        connect(follower, &ImageSettingsFollower::changed, this, [this] {
            if (images_) {
                images_->choice().reload();
            }
        });
    }
}

ImageModelPaneModel::~ImageModelPaneModel() = default;

QObject* ImageModelPaneModel::imagesObject() const { return images_.data(); }

void ImageModelPaneModel::setImagesObject(QObject* images) {
    auto* model = qobject_cast<ImageModelChoiceModel*>(images);
    // Returning here also keeps the same model from being connected twice, which would run touch()
    // twice for each change.
    if (model == images_) {
        return;
    }
    // Without this a replaced model would go on refreshing the page.
    if (images_) {
        disconnect(images_, nullptr, this, nullptr);
    }
    images_ = model;
    if (images_) {
        // All six signals end in touch(), because one property can depend on several fields:
        // modelDetail(), for one, reads the list's state as well as the chosen model.
        for (auto signal : {&ImageModelChoiceModel::settingsChanged, &ImageModelChoiceModel::masksChanged,
                            &ImageModelChoiceModel::checksChanged, &ImageModelChoiceModel::listsChanged,
                            &ImageModelChoiceModel::problemChanged, &ImageModelChoiceModel::loadedChanged}) {
            connect(images_, signal, this, &ImageModelPaneModel::touch);
        }
    }
    touch();
}

QObject* ImageModelPaneModel::requirementsObject() const { return requirements_.data(); }

void ImageModelPaneModel::setRequirementsObject(QObject* requirements) {
    if (requirements == requirements_) {
        return;
    }
    if (requirements_) {
        disconnect(requirements_, nullptr, this, nullptr);
    }
    requirements_ = requirements;
    // The object is known only as a QObject, so its signal is looked up by name; connecting to an
    // absent one would fail at run time with a warning. The string form of connect also needs
    // touch() to be a declared slot.
    if (requirements_ && requirements_->metaObject()->indexOfSignal("codexImageChanged()") >= 0) {
        connect(requirements_, SIGNAL(codexImageChanged()), this, SLOT(touch()));
    }
    touch();
}

void ImageModelPaneModel::setAppObject(QObject* app) {
    if (app == app_) {
        return;
    }
    if (app_) {
        disconnect(app_, nullptr, this, nullptr);
    }
    app_ = app;
    // Connecting doesn't pick up a provider that is already pending; shown() does that.
    if (app_ && app_->metaObject()->indexOfSignal("pendingKeyChanged()") >= 0) {
        connect(app_, SIGNAL(pendingKeyChanged()), this, SLOT(takePendingKey()));
    }
    emit changed();
}

QObject* ImageModelPaneModel::providerMenuObject() const { return providerMenu_; }

void ImageModelPaneModel::touch() {
    ++revision_;
    // Sent before the check below, so that a page which has just lost its choice model is
    // refreshed too.
    emit changed();
    if (!images_) {
        return;
    }
    // The paths may become known only after a load, so they are looked up again on every change.
    followSettingsFile();
    std::vector<bool> keyed;
    for (auto provider : ImageModelChoice::listedProviders()) {
        keyed.push_back(images_->choice().hasKey(provider));
    }
    // Lists are asked for only when the has-key answers differ from the last ones, say from
    // {false, false} to {true, false}. The new answers are stored before the call: a signal raised
    // by the loading comes back to touch(), finds them equal and goes no further.
    if (keyed != keyedListed_) {
        keyedListed_ = keyed;
        loadKeyedLists();
    }
}

void ImageModelPaneModel::followSettingsFile() {
    if (!images_) {
        return;
    }
    // There is no environment until the choice has read it, and image.json's place depends on it.
    if (const auto& environment = images_->choice().environment()) {
        settingsFile_->follow(ImageSettings::url(*environment));
    }
    if (!images_->keyFile().empty()) {
        keyFile_->follow(images_->keyFile());
    }
}

void ImageModelPaneModel::loadKeyedLists() {
    if (!images_) {
        return;
    }
    // Asks for every listed provider, not only the one in use, and without forcing.
    for (auto provider : ImageModelChoice::listedProviders()) {
        images_->choice().loadModels(provider, false);
    }
}

// Without a choice model the page reads as Codex; the titles, the accessible name and the footnote
// fall back the same way.
QString ImageModelPaneModel::provider() const { return images_ ? raw(images_->choice().provider()) : QStringLiteral("codex"); }

QString ImageModelPaneModel::providerTitle(ImageProvider provider) {
    switch (provider) {
    case ImageProvider::codex:
        return QStringLiteral("Codex \u00B7 ChatGPT plan");
    case ImageProvider::custom:
        return QStringLiteral("Custom endpoint");
    default:
        return name(provider) + QStringLiteral(" \u00B7 API key");
    }
}

QString ImageModelPaneModel::providerTitle() const {
    return providerTitle(images_ ? images_->choice().provider() : ImageProvider::codex);
}

bool ImageModelPaneModel::loaded() const { return images_ && images_->choice().loaded(); }

QString ImageModelPaneModel::codexText() const {
    // The status is read by property name. A missing object, property or map entry ends in the
    // default, so the row says "Checking…" and not nothing.
    const QVariantMap status = requirements_ ? requirements_->property("codexImage").toMap() : QVariantMap();
    return status.value(QStringLiteral("text"), QStringLiteral("Checking\u2026")).toString();
}

QString ImageModelPaneModel::codexState() const {
    const QVariantMap status = requirements_ ? requirements_->property("codexImage").toMap() : QVariantMap();
    return status.value(QStringLiteral("state"), QStringLiteral("checking")).toString();
}

bool ImageModelPaneModel::keyed() const { return images_ && images_->choice().hasKey(images_->choice().provider()); }

QString ImageModelPaneModel::modelList() const {
    if (!images_) {
        return QStringLiteral("loading");
    }
    const auto& choice = images_->choice();
    const auto provider = choice.provider();
    // OpenAI counts as loaded whatever its list entry says, so its models can be shown while a
    // list is still being fetched. modelRefreshing() reports that fetch.
    if (provider == ImageProvider::openai) {
        return QStringLiteral("loaded");
    }
    auto found = choice.lists().find(provider);
    // No entry means that no list has been started or stored yet, which the page shows as loading.
    if (found == choice.lists().end()) {
        return QStringLiteral("loading");
    }
    switch (found->second.state) {
    case ImageModelChoice::ModelList::State::loaded:
        return QStringLiteral("loaded");
    case ImageModelChoice::ModelList::State::failed:
        return QStringLiteral("failed");
    case ImageModelChoice::ModelList::State::loading:
        break;
    }
    return QStringLiteral("loading");
}

bool ImageModelPaneModel::modelRefreshing() const {
    if (!images_) {
        return false;
    }
    const auto& choice = images_->choice();
    auto found = choice.lists().find(choice.provider());
    // Can be true only for OpenAI: modelList() calls it loaded even while its entry is still
    // loading. For the other providers a loading entry makes modelList() answer "loading", and the
    // first test fails.
    return modelList() == QLatin1String("loaded") && found != choice.lists().end() &&
           found->second.state == ImageModelChoice::ModelList::State::loading;
}

QString ImageModelPaneModel::modelDetail() const {
    if (!images_) {
        return {};
    }
    const auto& choice = images_->choice();
    const auto provider = choice.provider();
    // The failure goes first, since it explains why there may be no model to pick. at() finds its
    // entry, because modelList() answers "failed" only after it has found one for this same
    // provider.
    if (modelList() == QLatin1String("failed")) {
        return QStringLiteral("Couldn't load the models: ") + text(choice.lists().at(provider).message);
    }
    if (!choice.model(provider)) {
        return QStringLiteral("Pick a model, or renders fail.");
    }
    const auto option = choice.pickedOption(provider);
    // A model id can be set without a known option behind it; there is then neither a note nor a
    // maker to show.
    if (!option) {
        return {};
    }
    if (option->note) {
        return text(*option->note);
    }
    if (auto maker = ImageModelTexts::maker(*option)) {
        return QStringLiteral("By ") + text(*maker);
    }
    return {};
}

QString ImageModelPaneModel::modelTitle() const {
    if (!images_) {
        return QStringLiteral("Choose a Model");
    }
    const auto& choice = images_->choice();
    // The option's short name is preferred. A chosen id without an option is shown as it is, so
    // the button still tells what is set, and the prompt is left for when nothing is chosen.
    if (auto option = choice.pickedOption(choice.provider())) {
        return text(ImageModelTexts::shortName(*option));
    }
    if (auto model = choice.model(choice.provider())) {
        return text(*model);
    }
    return QStringLiteral("Choose a Model");
}

QString ImageModelPaneModel::modelAccessibleName() const {
    return name(images_ ? images_->choice().provider() : ImageProvider::codex) + QStringLiteral(" model");
}

QString ImageModelPaneModel::modelAccessibleValue() const {
    if (!images_) {
        return QStringLiteral("None chosen");
    }
    const auto& choice = images_->choice();
    // Follows the same order as modelTitle(), but with the option's full name and its summary,
    // which the visible title leaves out.
    if (auto option = choice.pickedOption(choice.provider())) {
        return text(option->name) + QStringLiteral(", ") + text(ImageModelTexts::summary(*option));
    }
    if (auto model = choice.model(choice.provider())) {
        return text(*model);
    }
    return QStringLiteral("None chosen");
}

bool ImageModelPaneModel::picked() const {
    return images_ && images_->choice().pickedOption(images_->choice().provider()).has_value();
}

QString ImageModelPaneModel::priceValue() const {
    if (!images_) {
        return {};
    }
    auto option = images_->choice().pickedOption(images_->choice().provider());
    return option ? text(ImageModelTexts::priceValue(*option)) : QString();
}

QString ImageModelPaneModel::transparencyValue() const {
    if (!images_) {
        return {};
    }
    auto option = images_->choice().pickedOption(images_->choice().provider());
    return option ? text(ImageModelTexts::transparencyValue(*option)) : QString();
}

QString ImageModelPaneModel::footnote() const {
    const auto provider = images_ ? images_->choice().provider() : ImageProvider::codex;
    // Only the providers used with an API key go past this switch; for them the footnote is the
    // picked model's cost note.
    switch (provider) {
    case ImageProvider::codex:
        return QStringLiteral("Codex draws with the Codex command-line tool on this computer, within your plan's daily image limit. No "
                              "bill per image.");
    case ImageProvider::custom:
        // Its rows say what the file sets and where the key was found; none of them edits it.
        return QStringLiteral("Images render on the custom endpoint set in image.json, which no row here edits. "
                              "Pick a provider above to switch.");
    default:
        break;
    }
    // Until the provider in use has a key there is no cost note to give.
    if (!keyed()) {
        return {};
    }
    auto option = images_->choice().pickedOption(provider);
    auto note = option ? ImageModelTexts::costNote(*option) : std::nullopt;
    return note ? text(*note) : QString();
}

bool ImageModelPaneModel::footnoteAmber() const {
    return images_ && images_->choice().provider() == ImageProvider::custom;
}

QString ImageModelPaneModel::problem() const { return images_ ? images_->problem() : QString(); }

QVariantMap ImageModelPaneModel::customEndpoint() const {
    if (!images_) {
        return {};
    }
    const auto& choice = images_->choice();
    auto row = [](const CustomEndpointRows::Row& made) {
        return QVariantMap{{"value", made.value}, {"detail", made.detail}, {"state", made.state}};
    };
    // The place is filled in only by the choice model's constructor that takes a home folder; with
    // the other one it is empty and this general wording stands in.
    const QString place = images_->customKeyPlace().isEmpty() ? QStringLiteral("Korvanta's key file")
                                                              : images_->customKeyPlace();
    return {{"baseURL", row(CustomEndpointRows::baseURL(choice.settings(), choice.settingsFile()))},
            {"model", row(CustomEndpointRows::model(choice.settings(), choice.settingsFile()))},
            // The login environment is known before the read's masks: both are judged once it ends.
            {"key", row(CustomEndpointRows::key(choice.masks(),
                                                choice.loaded() ? choice.environment() : std::optional<Environment>{},
                                                place))}};
}

QString ImageModelPaneModel::settingsPath() const { return images_ ? images_->settingsPath() : QString(); }

QString ImageModelPaneModel::keysFooter() const {
    if (images_ && images_->keyStore() == QLatin1String("secretService")) {
        return QStringLiteral(
            "Korvanta keeps each key in your keyring and sends it only to its provider, which bills you per image.");
    }
    return QStringLiteral("Korvanta keeps each key in a private file in your home folder and sends it only to its "
                          "provider, which bills you per image.");
}

QString ImageModelPaneModel::keysWarning() const {
    if (images_ && images_->keyStore() == QLatin1String("secretService")) {
        return {};
    }
    return QStringLiteral("No keyring answered, so keys are kept unencrypted in a file only your account can read.");
}

QStringList ImageModelPaneModel::keyProviders() const {
    QStringList providers;
    for (auto provider : ImageModelChoice::listedProviders()) {
        providers << raw(provider);
    }
    return providers;
}

QString ImageModelPaneModel::editing() const { return editing_ ? raw(*editing_) : QString(); }

void ImageModelPaneModel::setEditing(const QString& provider) {
    // A name that is no provider gives none, which is how saveKey() and cancelKey() close the
    // field by passing an empty string.
    const auto next = providerOf(provider);
    if (next == editing_) {
        return;
    }
    editing_ = next;
    // Turning to another provider's key drops the wait; closing a field keeps it.
    if (next && next != waiting_) {
        // If OpenAI's key was awaited and OpenRouter's field is opened, a later save of the OpenAI
        // key no longer switches the page to OpenAI.
        waiting_.reset();
    }
    emit editingChanged();
}

QString ImageModelPaneModel::waitingForKey() const { return waiting_ ? raw(*waiting_) : QString(); }

QVariantMap ImageModelPaneModel::keyRow(const QString& providerText) const {
    const auto provider = providerOf(providerText);
    if (!provider || !images_) {
        return {};
    }
    const auto& choice = images_->choice();
    const QString display = name(*provider);
    QVariantMap row{{"name", display},
                    {"inUse", choice.provider() == *provider},
                    {"hasKey", choice.hasKey(*provider)},
                    {"prompt", QStringLiteral("Paste your %1 API key").arg(display)},
                    {"fieldName", QStringLiteral("%1 API key").arg(display)},
                    {"removalTitle", QStringLiteral("Remove the %1 key?").arg(display)},
                    {"removalMessage", choice.provider() == *provider
                                           ? QStringLiteral("Images go back to Codex until you add a key again.")
                                           : QStringLiteral("%1 can't render until you add a key again.").arg(display)}};
    row["link"] = *provider == ImageProvider::openai       ? QStringLiteral("openAIKeys")
                  : *provider == ImageProvider::openrouter ? QStringLiteral("openRouterKeys")
                                                           : QString();
    auto mask = choice.masks().find(*provider);
    auto check = choice.checks().find(*provider);
    // The status goes from "none" to "key" once there is a mask, and only then can a check refine
    // it. A check left without a mask therefore doesn't change the status.
    QString status = QStringLiteral("none");
    if (mask != choice.masks().end()) {
        row["mask"] = text(mask->second);
        const auto length = TextRules::graphemeCount(mask->second);
        // Cuts the mask down to its last four graphemes: of ten, the first six are measured in
        // bytes and skipped. Counting bytes alone could split a multi-byte character. A mask of
        // four or fewer is used whole, which also keeps length - 4 from going below zero.
        const auto tail = length > 4 ? mask->second.substr(TextRules::graphemePrefix(mask->second, length - 4).size())
                                     : mask->second;
        row["maskLabel"] = QStringLiteral("Key ending ") + text(tail);
        status = QStringLiteral("key");
        if (check != choice.checks().end()) {
            switch (check->second.state) {
            case ImageModelChoice::KeyCheck::State::checking:
                status = QStringLiteral("checking");
                break;
            case ImageModelChoice::KeyCheck::State::works:
                status = QStringLiteral("works");
                break;
            case ImageModelChoice::KeyCheck::State::failed:
                status = QStringLiteral("failed");
                break;
            }
        }
    }
    row["status"] = status;
    QString note;
    if (check != choice.checks().end() && check->second.state == ImageModelChoice::KeyCheck::State::failed) {
        // stripped() has taken the message's own period away, so the joined text has just one:
        // "Key refused." gives "Key refused. The key is saved; …".
        note = stripped(check->second.message) + QStringLiteral(". The key is saved; replace it or try again later.");
    }
    row["note"] = note;
    return row;
}

// Trims as saveKey() does, so a text of blanks that saveKey() would ignore can't be offered for
// saving.
bool ImageModelPaneModel::canSave(const QString& typed) { return !TextRules::trimmed(typed.toStdString()).empty(); }

void ImageModelPaneModel::shown() {
    if (images_) {
        images_->choice().reload();
    }
    // Asked for on every showing, even when the keyed providers are the same as before and touch()
    // would skip it.
    loadKeyedLists();
    takePendingKey();
}

void ImageModelPaneModel::fillProviderMenu() {
    // Cleared before the check, so that rows made for an earlier choice model don't stay in the
    // menu.
    providerMenu_->clear();
    if (!images_) {
        return;
    }
    const auto& choice = images_->choice();
    const auto chosen = choice.provider();
    QPointer<ImageModelPaneModel> self(this);
    // Makes one action per provider. The action may run after the page is gone, hence the guarded
    // pointer, and it reads images_ only then, so the choice goes to the model set at that time.
    auto select = [self](ImageProvider provider) {
        return [self, provider] {
            if (self && self->images_) {
                self->images_->choice().select(provider);
            }
        };
    };
    std::vector<ActionMenuItem> items;
    ActionMenuItem codex = ActionMenuItem::item(providerTitle(ImageProvider::codex), select(ImageProvider::codex));
    codex.checked = chosen == ImageProvider::codex;
    items.push_back(std::move(codex));
    for (auto provider : ImageModelChoice::listedProviders()) {
        // A provider with a key is selected at once. One without a key opens its key field through
        // addKey(), and is selected later if the saved key works.
        if (choice.hasKey(provider)) {
            ActionMenuItem item = ActionMenuItem::item(providerTitle(provider), select(provider));
            item.checked = chosen == provider;
            items.push_back(std::move(item));
        } else {
            items.push_back(ActionMenuItem::item(name(provider) + QStringLiteral(" \u00B7 Add a Key\u2026"), [self, provider] {
                if (self) {
                    self->addKey(raw(provider));
                }
            }));
        }
    }
    // The custom endpoint is listed only while it is in use, so that the menu still has a checked
    // row. It has no action, because it is set in image.json and not here.
    if (chosen == ImageProvider::custom) {
        ActionMenuItem custom = ActionMenuItem::item(providerTitle(ImageProvider::custom), {});
        custom.checked = true;
        items.push_back(std::move(custom));
    }
    providerMenu_->addSection(std::nullopt, std::move(items));
    ActionMenuItem coming = ActionMenuItem::item(QStringLiteral("On-device models are coming"), {});
    coming.enabled = false;
    providerMenu_->addSection(std::nullopt, {std::move(coming)});
}

void ImageModelPaneModel::addKey(const QString& provider) {
    const auto known = providerOf(provider);
    if (!known) {
        return;
    }
    // Both fields are written directly and the signal is sent in any case: setEditing() returns
    // early when this field is already open and would not announce the new waiting_.
    waiting_ = known;
    if (editing_ != known) {
        editing_ = known;
    }
    emit editingChanged();
}

void ImageModelPaneModel::cancelKey(const QString& provider) {
    const auto known = providerOf(provider);
    if (!known) {
        return;
    }
    // Closing the field leaves waiting_ as it is, so closed() can still match the provider and end
    // the wait.
    setEditing(QString());
    closed(*known, false);
}

void ImageModelPaneModel::saveKey(const QString& provider, const QString& typed) {
    const auto known = providerOf(provider);
    // Trimmed before the test, so a key of blanks is refused and a pasted newline isn't saved with
    // the key.
    const std::string key = TextRules::trimmed(typed.toStdString());
    if (!known || key.empty() || !images_) {
        return;
    }
    // The field closes at once, while waiting_ stays set until the save calls back.
    setEditing(QString());
    QPointer<ImageModelPaneModel> self(this);
    const ImageProvider which = *known;
    // Selecting the provider is left to the callback, because closed() needs the outcome of the
    // key's check.
    images_->choice().saveKey(key, which, [self, which] {
        if (self) {
            self->closed(which, true);
        }
    });
}

void ImageModelPaneModel::removeKey(const QString& provider) {
    if (auto known = providerOf(provider); known && images_) {
        images_->choice().removeKey(*known);
    }
}

void ImageModelPaneModel::retryModels() {
    if (images_) {
        // Reloads only the list of the provider in use, and forces it.
        images_->choice().loadModels(images_->choice().provider(), true);
    }
}

void ImageModelPaneModel::showRequirements() {
    if (requirements_) {
        // Called by name, as only a QObject is known here; if it has no such method, invokeMethod
        // returns false and nothing is shown.
        QMetaObject::invokeMethod(requirements_, "show");
    }
}

void ImageModelPaneModel::takePendingKey() {
    if (!app_) {
        return;
    }
    const QString pending = app_->property("pendingKey").toString();
    if (pending.isEmpty()) {
        return;
    }
    // Emptied before addKey(), so that a request is taken once. If this raises pendingKeyChanged,
    // the method is entered again and returns at the empty test above.
    app_->setProperty("pendingKey", QString());
    addKey(pending);
}

void ImageModelPaneModel::closed(ImageProvider provider, bool saved) {
    // Only the provider marked by addKey() goes on. A key replaced without that wait changes no
    // selection, and neither does one whose wait was dropped by opening another provider's field.
    if (waiting_ != provider) {
        return;
    }
    waiting_.reset();
    emit editingChanged();
    // A cancelled key ends the wait but selects nothing.
    if (!saved || !images_) {
        return;
    }
    const auto& checks = images_->choice().checks();
    auto check = checks.find(provider);
    // The provider is switched only when the check says that the key works. A failed, unfinished
    // or missing check leaves the present provider in use, though the key itself has been handed
    // over for saving.
    if (check != checks.end() && check->second.state == ImageModelChoice::KeyCheck::State::works) {
        images_->choice().select(provider);
    }
}

} // namespace korvanta::app
