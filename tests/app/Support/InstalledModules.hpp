#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <QLibraryInfo>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

namespace korvanta::test {

// The installed QML modules as a machine without one of their packages has them: every entry
// of the installed module folder linked into `into`, except the folder `missing` (relative to
// it, "Qt/labs/folderlistmodel"); the engine then looks there instead of the installed folder.
inline void withoutInstalledModule(QQmlEngine& engine, const std::filesystem::path& into,
                                   const std::filesystem::path& missing) {
    namespace fs = std::filesystem;
    const QString installedText = QLibraryInfo::path(QLibraryInfo::QmlImportsPath);
    const fs::path installed = installedText.toStdString();
    std::function<void(const fs::path&)> mirror = [&](const fs::path& relative) {
        fs::create_directories(into / relative);
        for (const auto& entry : fs::directory_iterator(installed / relative)) {
            const fs::path inner = relative / entry.path().filename();
            if (inner == missing) {
                continue;
            }
            if (missing.string().rfind(inner.string() + "/", 0) == 0) {
                mirror(inner);
            } else {
                fs::create_symlink(entry.path(), into / inner);
            }
        }
    };
    mirror({});
    QStringList paths = engine.importPathList();
    paths.removeAll(installedText);
    paths.append(QString::fromStdString(into.string()));
    engine.setImportPathList(paths);
}

} // namespace korvanta::test
