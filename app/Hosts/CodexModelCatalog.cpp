#include "app/Hosts/CodexModelCatalog.hpp"

#include <exception>
#include <optional>

#include "agent/Codex/CodexModelQuery.hpp"
#include "agent/Codex/CodexModels.hpp"
#include "app/Hosts/CLILocator.hpp"
#include "app/Hosts/CodexQueryRun.hpp"
#include "app/Hosts/MockAgent.hpp"
#include "core/Base/AtomicFile.hpp"
#include "core/Base/Environment.hpp"
#include "core/Base/FileBytes.hpp"
#include "core/Base/JSONWriter.hpp"
#include "core/Base/UserFolders.hpp"

namespace korvanta::app {

CodexModelCatalog::CodexModelCatalog(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), models_(agent::CodexModels::fallback) {
    if (options_.cache && !options_.disabled) {
        if (auto kept = readCache(*options_.cache)) {
            models_ = std::move(*kept);
        }
    }
}

CodexModelCatalog& CodexModelCatalog::shared() {
    static CodexModelCatalog* catalog = new CodexModelCatalog(
        Options{&CLILocator::shared(), UserFolders::accountHome(), MockAgent::enabled(), 15,
                UserFolders::supportFolder(currentEnvironment()) / "codex-models.json"});
    return *catalog;
}

std::optional<std::vector<agent::CodexModel>> CodexModelCatalog::readCache(const std::filesystem::path& file) {
    auto bytes = FileBytes::readRecord(file, 1u << 20);
    if (!bytes) {
        return std::nullopt;
    }
    auto page = agent::CodexModels::decode(nlohmann::json::parse(*bytes, nullptr, false));
    if (page.models.empty()) {
        return std::nullopt;
    }
    return std::move(page.models);
}

void CodexModelCatalog::writeCache(const std::filesystem::path& file, const std::vector<agent::CodexModel>& models) {
    try {
        std::filesystem::create_directories(file.parent_path());
        AtomicFile::write(JSONWriter::pretty(agent::CodexModels::encode(models)), file);
    } catch (const std::exception&) {
        // Not kept: the next run asks Codex again and falls back until it answers.
    }
}

void CodexModelCatalog::load() {
    if (started_ || options_.disabled) {
        return;
    }
    started_ = true;
    loading_ = true;
    // The work holds its own copy of the locator: it may outlive both the catalogue and the locator
    // it was given.
    CLILocator locator = options_.locator != nullptr ? *options_.locator : CLILocator::shared();
    CodexQueryRun::background(
        this,
        [locator, home = options_.home, timeout = options_.timeout, cache = options_.cache,
         version = CodexQueryRun::version()]() -> std::optional<std::vector<agent::CodexModel>> {
            auto install = CodexQueryRun::codexInstall(locator);
            if (!install) {
                return std::nullopt;
            }
            auto query = CodexQueryRun::run(agent::CodexModelQuery(version), *install, home, timeout);
            if (!query || !query->finished() || query->failed() || query->models().empty()) {
                return std::nullopt;
            }
            if (cache) {
                writeCache(*cache, query->models());
            }
            return query->models();
        },
        [this](std::optional<std::vector<agent::CodexModel>> models) {
            loading_ = false;
            if (models) {
                setModels(std::move(*models));
            }
        });
}

void CodexModelCatalog::setModels(std::vector<agent::CodexModel> models) {
    if (models == models_) {
        return;
    }
    models_ = std::move(models);
    emit modelsChanged();
}

} // namespace korvanta::app
