#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include <QObject>

#include "agent/Codex/CodexModel.hpp"

namespace korvanta::app {

class CLILocator;

// The Codex models the chats offer: the list Codex named last (kept in a small file, so that its
// default holds in later runs too even when Codex cannot be asked), else the built-in list.
// Codex is asked once per application run. GUI thread only.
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
        // Where the list Codex named last is kept (nothing: not kept).
        std::optional<std::filesystem::path> cache = std::nullopt;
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

    // The list kept in a cache file; nothing when there is none or it cannot be read.
    static std::optional<std::vector<agent::CodexModel>> readCache(const std::filesystem::path& file);
    // Keeps the list; a failure to write it is no error (the next run asks again).
    static void writeCache(const std::filesystem::path& file, const std::vector<agent::CodexModel>& models);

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
