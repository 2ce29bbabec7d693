#include "app/Chat/PermissionStorage.hpp"

namespace korvanta::app {

std::optional<QString> PermissionStorage::storedString(const QSettings& settings, std::string_view key) {
    const QVariant value = settings.value(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    if (!value.isValid() || !value.canConvert<QString>()) {
        return std::nullopt;
    }
    return value.toString();
}

agent::PermissionMode PermissionStorage::storedPermissionMode(const QSettings& settings) {
    if (const std::optional<QString> stored = storedString(settings, permissionModeKey)) {
        if (auto mode = agent::permissionModeFromRawValue(stored->toStdString())) {
            return *mode;
        }
    }
    return agent::PermissionMode::default_;
}

agent::PermissionPolicy PermissionStorage::policy(agent::PermissionMode mode, const std::filesystem::path& cwd,
                                                  const std::filesystem::path& root,
                                                  const std::optional<std::string>& toolPath,
                                                  const Environment* agentEnvironment) {
    std::vector<std::string> roots = {cwd.string()};
    if (root.string() != cwd.string()) {
        roots.push_back(root.string());
    }
    return agent::PermissionPolicy(mode, std::move(roots), toolPath.value_or(std::string(commandName)),
                                   agent::SecretPaths::ofUser(agentEnvironment ? *agentEnvironment : currentEnvironment()));
}

agent::Harness PermissionStorage::storedHarness(const QSettings& settings) {
    return storedString(settings, harnessKey) == QStringLiteral("codex") ? agent::Harness::codex
                                                                         : agent::Harness::claude;
}

} // namespace korvanta::app
