#pragma once

#include <filesystem>
#include <vector>

#include <QObject>

#include "agent/Codex/CodexModel.hpp"

namespace korvanta::app {

class CLILocator;

// The Codex models the chats offer: the built-in list until Codex has named its own, which it is
// asked for once per application run. GUI thread only.
class CodexModelCatalog : public QObject {
    Q_OBJECT

public:
    struct Options {
        // Where the Codex program is looked for.
        CLILocator* locator = nullptr;
        // The folder the query runs in.
        std::filesystem::path home;
        // Nothing is ever asked (the canned mock chat).
        bool disabled = false;
        // Seconds the query may take.
        double timeout = 15;
    };

    explicit CodexModelCatalog(Options options, QObject* parent = nullptr);

    // The application's catalogue, over the application's locator and the account's home folder;
    // asks nothing with the "--agent mock" switch.
    static CodexModelCatalog& shared();

    const std::vector<agent::CodexModel>& models() const { return models_; }
    // True once load() has started its one query.
    bool started() const { return started_; }
    // True while that query runs.
    bool loading() const { return loading_; }

    // Asks Codex for its models, the first time only; whatever the outcome, never again.
    void load();

signals:
    void modelsChanged();

private:
    void setModels(std::vector<agent::CodexModel> models);

    Options options_;
    std::vector<agent::CodexModel> models_;
    bool started_ = false;
    bool loading_ = false;
};

} // namespace korvanta::app
