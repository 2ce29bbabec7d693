#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "agent/ImageChoice/ImageModelChoice.hpp"
#include "agent/Keys/KeyStoreChoice.hpp"

namespace korvanta::app {

// The image-model choice for the views: runs its blocking steps on the global thread pool,
// brings their results back to the GUI thread, and turns each changed field into a signal.
// Providers are named by their raw values ("codex", "openai", "openrouter", "custom").
class ImageModelChoiceModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString provider READ provider NOTIFY settingsChanged)
    Q_PROPERTY(QVariantMap models READ models NOTIFY settingsChanged)
    Q_PROPERTY(QVariantMap masks READ masks NOTIFY masksChanged)
    Q_PROPERTY(QVariantMap checks READ checks NOTIFY checksChanged)
    Q_PROPERTY(QVariantMap lists READ lists NOTIFY listsChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(QString keyStore READ keyStore CONSTANT)
    // The image.json the choice reads and writes ("~/…" in the home folder); empty until known.
    Q_PROPERTY(QString settingsPath READ settingsPath NOTIFY loadedChanged)
    // Where the custom endpoint's key is kept, which no settings row edits.
    Q_PROPERTY(QString customKeyPlace READ customKeyPlace CONSTANT)

public:
    // `dependencies` without executors or change callback: the model supplies those.
    ImageModelChoiceModel(agent::ImageModelChoice::Dependencies dependencies, agent::KeyStoreChoice::Kind keyStore,
                          QObject* parent = nullptr);
    ImageModelChoiceModel(agent::ImageModelChoice::Dependencies dependencies, const agent::KeyStoreChoice& keyStore,
                          const std::filesystem::path& home, QObject* parent = nullptr);
    ~ImageModelChoiceModel() override;

    agent::ImageModelChoice& choice() { return *choice_; }

    QString provider() const;
    // Provider raw value -> chosen model id.
    QVariantMap models() const;
    // Provider raw value -> mask.
    QVariantMap masks() const;
    // Provider raw value -> {"state": "failed" | "checking" | "works", "message"}.
    QVariantMap checks() const;
    // Provider raw value -> {"state": "loaded" | "failed" | "loading", "message", "options": [{"id", "name", "note"}]}.
    QVariantMap lists() const;
    QString problem() const;
    bool loaded() const;
    // "secretService" or "file": where the keys are kept.
    QString keyStore() const;
    QString settingsPath() const;
    QString customKeyPlace() const { return customKeyPlace_; }
    // The key file, when the keys are kept in one; empty otherwise.
    const std::filesystem::path& keyFile() const { return keyFile_; }

    Q_INVOKABLE void reload();
    // Reads image.json and the keys again; `done` runs on the GUI thread once they are read
    // (joining a read already under way).
    void reload(std::function<void()> done);
    Q_INVOKABLE bool hasKey(const QString& provider) const;
    Q_INVOKABLE bool canSelect(const QString& provider) const;
    Q_INVOKABLE void select(const QString& provider);
    // The provider's model id, its default when none is chosen; empty when there is none.
    Q_INVOKABLE QString model(const QString& provider) const;
    // An empty model removes the provider's choice.
    Q_INVOKABLE void pickModel(const QString& model, const QString& provider);
    Q_INVOKABLE void pick(const QString& provider, const QString& model);
    Q_INVOKABLE void saveKey(const QString& key, const QString& provider);
    Q_INVOKABLE void removeKey(const QString& provider);
    Q_INVOKABLE void loadModels(const QString& provider, bool force);

signals:
    void settingsChanged();
    void masksChanged();
    void checksChanged();
    void listsChanged();
    void problemChanged();
    void loadedChanged();

private:
    std::unique_ptr<agent::ImageModelChoice> choice_;
    agent::KeyStoreChoice::Kind keyStore_;
    QString customKeyPlace_;
    std::filesystem::path keyFile_;
};

} // namespace korvanta::app
