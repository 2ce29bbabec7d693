#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QList>
#include <QMimeData>
#include <QUrl>

#include "core/Base/Environment.hpp"
#include "core/Store/IconSnapshot.hpp"

namespace korvanta::app {

// What a drag out of a library grid carries besides the icon references: the icons' images as
// files for the file manager and other applications. Every icon's render is `icon.png` in its own
// folder, so the files handed over are copies named after their icons (see `fileNames`), made in a
// private folder of the scratch space ("korvanta-drag-<pid>-…") the first time a target asks
// for the list, never for a drop inside the window that takes the references. The folder of the
// last drag stays for the target to copy from after the drop; the next drag's replaces it, and
// the process's own go when it ends (or with the next render's sweep after a crash). An icon
// whose image cannot be read as a regular file of its own (a link or anything else planted in
// its place) is left out. GUI thread only.
class DragOutData : public QMimeData {
    Q_OBJECT

public:
    // `icons`: the icons whose images go, in order (those without an image file are skipped);
    // `environment` says where the scratch space is.
    DragOutData(std::vector<IconSnapshot> icons, Environment environment);

    // A file name per icon: its title as plain text made fit for a file name (no "/", no control
    // characters, not starting with "."; at most 120 bytes, cut on a character), else its slug,
    // then ".png"; where two names match (letter case aside, as some folders tell no case) the
    // later ones are numbered "Sun 2.png", "Sun 3.png", never taking a name already given.
    static std::vector<std::string> fileNames(const std::vector<IconSnapshot>& icons);

    // The copies made so far (none until a target asked for the files).
    const std::vector<std::filesystem::path>& files() const { return files_; }

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QList<QUrl> fileURLs() const;
    void make() const;

    std::vector<IconSnapshot> icons_;
    Environment environment_;
    mutable bool made_ = false;
    mutable std::vector<std::filesystem::path> files_;
};

} // namespace korvanta::app
