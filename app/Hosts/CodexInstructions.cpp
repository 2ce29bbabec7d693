#include "app/Hosts/CodexInstructions.hpp"

#include <mutex>

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "agent/Codex/CodexLaunch.hpp"

namespace korvanta::app {

namespace {

std::mutex& entryLock() {
    static std::mutex lock;
    return lock;
}

QString entryKey() {
    return QString::fromUtf8(CodexInstructions::key.data(), static_cast<qsizetype>(CodexInstructions::key.size()));
}

// The stored dictionary when it is one whose values are all strings.
std::optional<QVariantMap> storedMap(QSettings& settings) {
    const QVariant value = settings.value(entryKey());
    if (!value.isValid() || value.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString) {
            return std::nullopt;
        }
    }
    return map;
}


} // namespace

std::optional<std::string> CodexInstructions::context(const std::string& instructions, const std::string& thread) {
    QSettings settings(QStringLiteral("Korvanta"), QStringLiteral("Korvanta"));
    return context(settings, instructions, thread);
}

std::optional<std::string> CodexInstructions::context(QSettings& settings, const std::string& instructions,
                                                      const std::string& thread) {
    QVariant stored;
    {
        std::lock_guard guard(entryLock());
        const QVariant value = settings.value(entryKey());
        if (value.isValid() && value.typeId() == QMetaType::QVariantMap) {
            stored = value.toMap().value(QString::fromStdString(thread));
        }
    }
    const QString hash = QString::fromStdString(agent::CodexLaunch::instructionsHash(instructions));
    if (stored.isValid() && stored.typeId() == QMetaType::QString && stored.toString() == hash) {
        return std::nullopt;
    }
    return instructions;
}

void CodexInstructions::record(const std::string& instructions, const std::string& thread) {
    QSettings settings(QStringLiteral("Korvanta"), QStringLiteral("Korvanta"));
    record(settings, instructions, thread);
}

void CodexInstructions::record(QSettings& settings, const std::string& instructions, const std::string& thread) {
    const QString id = QString::fromStdString(thread);
    const QString hash = QString::fromStdString(agent::CodexLaunch::instructionsHash(instructions));
    std::lock_guard guard(entryLock());
    QVariantMap map = storedMap(settings).value_or(QVariantMap());
    if (map.size() >= limit && !map.contains(id)) {
        // QVariantMap keeps its keys in ascending order.
        QStringList keys = map.keys();
        const qsizetype excess = map.size() - (limit - 1);
        for (qsizetype i = 0; i < excess; ++i) {
            map.remove(keys[i]);
        }
    }
    map.insert(id, hash);
    settings.setValue(entryKey(), map);
    settings.sync();
}

} // namespace korvanta::app
