// What the views read and call on the project model beyond the records: the commands' objects,
// the build state and the checking mode.
#include "app/Project/ProjectModel.hpp"

namespace korvanta::app {

// Converts the model's C++ state into the Qt types its properties expose and forwards view calls
// to the build follower. Appearance, rendition and build index are asked of the follower on each
// read, while the checked and built ids come from the model's own optional sets. The command
// objects stay owned by the model.
QObject* ProjectModel::setCommandsObject() const { return setCommands_.get(); }

QObject* ProjectModel::iconCommandsObject() const { return iconCommands_.get(); }

QObject* ProjectModel::buildsObject() const { return buildFollower_->builds(); }

QString ProjectModel::buildAppearanceText() const {
    auto raw = rawValue(buildFollower_->appearance());
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

void ProjectModel::setBuildAppearanceText(const QString& raw) {
    if (auto appearance = buildAppearanceFromRawValue(raw.toStdString())) {
        buildFollower_->setAppearance(*appearance);
    }
}

bool ProjectModel::buildAppearanceDark() const { return buildFollower_->appearanceDark(); }

void ProjectModel::setBuildAppearanceDark(bool dark) { buildFollower_->setAppearanceDark(dark); }

bool ProjectModel::buildAppearanceHasTone() const { return hasTone(buildFollower_->appearance()); }

QString ProjectModel::buildRenditionText() const { return QString::fromStdString(buildFollower_->buildRendition()); }

QStringList ProjectModel::builtIconList() const {
    QStringList keys;
    // An unknown result and a known empty one both give an empty list; `builtIconsKnown` tells
    // them apart. Ids come out in the set's sorted order.
    for (const auto& key : builtIcons_.value_or(std::set<std::string>())) {
        keys.append(QString::fromStdString(key));
    }
    return keys;
}

QStringList ProjectModel::checkedList() const {
    QStringList keys;
    // Likewise empty both outside checking mode and with nothing checked, so views need `checking`
    // as well.
    for (const auto& key : checked_.value_or(std::set<std::string>())) {
        keys.append(QString::fromStdString(key));
    }
    return keys;
}

void ProjectModel::warm(const QString& id) {
    std::string key = id.toStdString();
    auto slash = key.find('/');
    if (slash == std::string::npos) {
        return;
    }
    // Splits at the first slash: "a/b/c" looks up set "a", slug "b/c".
    if (auto found = icon(key.substr(0, slash), key.substr(slash + 1))) {
        buildFollower_->warm(*found);
    }
}

void ProjectModel::previewInDock() { buildFollower_->previewInDock(); }

void ProjectModel::scanBuilt() { buildFollower_->scanBuilt(); }

} // namespace korvanta::app
