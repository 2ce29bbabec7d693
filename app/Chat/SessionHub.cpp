#include "app/Chat/SessionHub.hpp"

#include <QSettings>

#include "app/Hosts/CLILocator.hpp"
#include "app/Hosts/CodexModelCatalog.hpp"
#include "app/Chat/PermissionStorage.hpp"

namespace korvanta::app {

agent::Harness SessionHub::storedHarness() const {
    QSettings settings(QStringLiteral("Korvanta"), QStringLiteral("Korvanta"));
    return PermissionStorage::storedHarness(settings);
}

void SessionHub::storeHarness(agent::Harness harness) {
    QSettings settings(QStringLiteral("Korvanta"), QStringLiteral("Korvanta"));
    settings.setValue(QString::fromUtf8(PermissionStorage::harnessKey.data(),
                                        static_cast<qsizetype>(PermissionStorage::harnessKey.size())),
                      QString::fromUtf8(agent::rawValue(harness).data(),
                                        static_cast<qsizetype>(agent::rawValue(harness).size())));
}

void SessionHub::loadSkill(QObject* /*receiver*/, SkillDone done) {
    std::optional<LoadedSkill> skill;
    std::optional<std::string> error;
    try {
        skill = loadSkill();
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    done(std::move(skill), std::move(error));
}

CLILocator& SessionHub::locator() { return CLILocator::shared(); }

CodexModelCatalog* SessionHub::codexModels() { return &CodexModelCatalog::shared(); }

} // namespace korvanta::app
