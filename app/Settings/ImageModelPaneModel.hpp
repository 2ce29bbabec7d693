#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "core/Generator/ImageProvider.hpp"

namespace korvanta::app {

class ImageModelChoiceModel;
class MenuContent;
class ImageSettingsFollower;

// What the Image Model page of the settings shows and does, for one showing of the page: the
// provider menu, the Codex rows, the Model row with price and transparency, the footnote, the
// API key rows, and which key field is open and which provider waits for its key. Every change
// of the choice goes through the image-model choice. Providers are named by their raw values.
// Made anew each time the page is shown; while it is, image.json is followed, so that a hand edit
// shows without leaving the page. GUI thread only.
class ImageModelPaneModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* images READ imagesObject WRITE setImagesObject NOTIFY changed)
    Q_PROPERTY(QObject* requirements READ requirementsObject WRITE setRequirementsObject NOTIFY changed)
    // The application model, whose `pendingKey` asks this page to open a provider's key field.
    Q_PROPERTY(QObject* app READ appObject WRITE setAppObject NOTIFY changed)

    Q_PROPERTY(QString provider READ provider NOTIFY changed)
    Q_PROPERTY(QString providerTitle READ providerTitle NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QObject* providerMenu READ providerMenuObject CONSTANT)
    Q_PROPERTY(QString codexText READ codexText NOTIFY changed)
    // "checking", "ready", "notice" or "missing".
    Q_PROPERTY(QString codexState READ codexState NOTIFY changed)
    Q_PROPERTY(bool keyed READ keyed NOTIFY changed)
    // The Model row: "loaded", "loading" or "failed"; a fetch running under a loaded list.
    Q_PROPERTY(QString modelList READ modelList NOTIFY changed)
    Q_PROPERTY(bool modelRefreshing READ modelRefreshing NOTIFY changed)
    Q_PROPERTY(QString modelDetail READ modelDetail NOTIFY changed)
    Q_PROPERTY(QString modelTitle READ modelTitle NOTIFY changed)
    Q_PROPERTY(QString modelAccessibleName READ modelAccessibleName NOTIFY changed)
    Q_PROPERTY(QString modelAccessibleValue READ modelAccessibleValue NOTIFY changed)
    Q_PROPERTY(bool picked READ picked NOTIFY changed)
    Q_PROPERTY(QString priceValue READ priceValue NOTIFY changed)
    Q_PROPERTY(QString transparencyValue READ transparencyValue NOTIFY changed)
    Q_PROPERTY(QString footnote READ footnote NOTIFY changed)
    Q_PROPERTY(bool footnoteAmber READ footnoteAmber NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    // The custom endpoint's rows: {"baseURL": row, "key": row}, each row {"value", "detail",
    // "state": "found" | "missing" | "checking"}. The key itself is never among them.
    Q_PROPERTY(QVariantMap customEndpoint READ customEndpoint NOTIFY changed)
    // The image.json this page shows and writes, which the tool reads too; empty until known.
    Q_PROPERTY(QString settingsPath READ settingsPath NOTIFY changed)
    Q_PROPERTY(QString keysFooter READ keysFooter NOTIFY changed)
    Q_PROPERTY(QString keysWarning READ keysWarning NOTIFY changed)
    Q_PROPERTY(QStringList keyProviders READ keyProviders CONSTANT)
    // Grows on every change: views reading `keyRow` bind to it.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(QString editing READ editing WRITE setEditing NOTIFY editingChanged)
    Q_PROPERTY(QString waitingForKey READ waitingForKey NOTIFY editingChanged)

public:
    explicit ImageModelPaneModel(QObject* parent = nullptr);
    ~ImageModelPaneModel() override;

    QObject* imagesObject() const;
    void setImagesObject(QObject* images);
    QObject* requirementsObject() const;
    void setRequirementsObject(QObject* requirements);
    QObject* appObject() const { return app_; }
    void setAppObject(QObject* app);
    QObject* providerMenuObject() const;

    QString provider() const;
    static QString providerTitle(ImageProvider provider);
    QString providerTitle() const;
    bool loaded() const;
    QString codexText() const;
    QString codexState() const;
    bool keyed() const;
    QString modelList() const;
    bool modelRefreshing() const;
    QString modelDetail() const;
    QString modelTitle() const;
    QString modelAccessibleName() const;
    QString modelAccessibleValue() const;
    bool picked() const;
    QString priceValue() const;
    QString transparencyValue() const;
    QString footnote() const;
    bool footnoteAmber() const;
    QString problem() const;
    QVariantMap customEndpoint() const;
    QString settingsPath() const;
    QString keysFooter() const;
    QString keysWarning() const;
    QStringList keyProviders() const;
    int revision() const { return revision_; }
    QString editing() const;
    void setEditing(const QString& provider);
    QString waitingForKey() const;

    // One key row: name, mask, maskLabel ("Key ending 1234"), status ("none", "key", "checking",
    // "works", "failed"), note (the failure note under a closed row), inUse, hasKey, prompt,
    // fieldName, link (a link name of the link opener), linkTitle, removalTitle, removalMessage.
    Q_INVOKABLE QVariantMap keyRow(const QString& provider) const;
    // Whether a typed key may be saved: not empty once trimmed.
    Q_INVOKABLE static bool canSave(const QString& typed);

    // The page came on screen: reads the choice again and fetches the keyed providers' lists;
    // takes over a pending key request.
    Q_INVOKABLE void shown();
    // Fills the provider menu anew.
    Q_INVOKABLE void fillProviderMenu();
    // Opens the provider's key field and waits for its key.
    Q_INVOKABLE void addKey(const QString& provider);
    // Closes the provider's key field without saving.
    Q_INVOKABLE void cancelKey(const QString& provider);
    // Saves the trimmed key (nothing when blank): the row closes at once.
    Q_INVOKABLE void saveKey(const QString& provider, const QString& typed);
    Q_INVOKABLE void removeKey(const QString& provider);
    // Fetches the chosen provider's model list again.
    Q_INVOKABLE void retryModels();
    Q_INVOKABLE void showRequirements();

    // A key field closed: after a finished save (`saved`) or a cancel. A provider waiting for
    // its key is chosen when the saved key works.
    void closed(ImageProvider provider, bool saved);

public slots:
    // Takes over the application's pending key request, if any.
    void takePendingKey();

signals:
    void changed();
    void editingChanged();

private slots:
    void touch();

private:
    void loadKeyedLists();
    // Follows the image.json the choice reads once it is known, and the key file when the keys are
    // kept in one: a hand edit of either shows at once.
    void followSettingsFile();
    std::optional<ImageProvider> editing_;
    std::optional<ImageProvider> waiting_;
    QPointer<ImageModelChoiceModel> images_;
    // The requirements model: its `codexImage` and `show`.
    QPointer<QObject> requirements_;
    QPointer<QObject> app_;
    MenuContent* providerMenu_;
    ImageSettingsFollower* settingsFile_;
    ImageSettingsFollower* keyFile_;
    std::vector<bool> keyedListed_;
    int revision_ = 0;
};

} // namespace korvanta::app
