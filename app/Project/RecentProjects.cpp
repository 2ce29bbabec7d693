#include "app/Project/RecentProjects.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QStringList>

#include "app/Base/PathText.hpp"

namespace korvanta::app {

RecentProjects RecentProjects::load(const QSettings& settings) {
    RecentProjects recent;
    QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::QStringList && value.typeId() != QMetaType::QVariantList &&
        value.typeId() != QMetaType::QString) {
        return recent;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        for (const auto& item : value.toList()) {
            if (item.typeId() != QMetaType::QString) {
                return RecentProjects{};
            }
        }
    }
    for (const auto& text : value.toStringList()) {
        std::string path = PathText::path(text).native();
        std::error_code error;
        if (!path.empty() && std::filesystem::exists(path, error)) {
            recent.paths.push_back(std::move(path));
        }
    }
    return recent;
}

void RecentProjects::store(QSettings& settings) const {
    QStringList list;
    for (const auto& path : paths) {
        list.append(PathText::of(path));
    }
    settings.setValue(key, list);
}

void RecentProjects::add(const std::string& path) {
    remove(path);
    paths.insert(paths.begin(), path);
}

void RecentProjects::remove(const std::string& path) { std::erase(paths, path); }

} // namespace korvanta::app
