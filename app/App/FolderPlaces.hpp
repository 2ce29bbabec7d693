#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/Base/IdListModel.hpp"

namespace korvanta::app {

// One place of the folder chooser, by its path's bytes.
struct FolderPlace {
    std::string id;    // the folder's path
    std::string name;  // what the row says
    std::string shown; // the path to show ("~" for the home folder), on one line
    bool home = false;
    bool current = false; // the folder shown is this place
    bool operator==(const FolderPlace&) const = default;
};

// The folder chooser's places: the home folder, then the recent project folders (each once, the
// home folder not again), each named by its folder's name, with the name of the folder above it
// where two would read the same. The place the chooser shows is current. Told change by change;
// never a reset. GUI thread only.
class FolderPlaces : public IdListModel<FolderPlace> {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, PathRole, HomeRole, CurrentRole };

    explicit FolderPlaces(QObject* parent = nullptr) : IdListModel(parent) {}

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The places for a home folder, the recent folders (absolute paths, newest first) and the
    // folder shown.
    static std::vector<FolderPlace> places(const std::filesystem::path& home, const std::vector<std::string>& recents,
                                           const std::filesystem::path& shown);

    void set(const std::filesystem::path& home, const std::vector<std::string>& recents);
    void setShown(const std::filesystem::path& shown);
    // A row's folder; nothing for a row that is not there.
    std::optional<std::filesystem::path> pathAt(int row) const;

signals:
    void countChanged();

protected:
    QList<int> changedRoles(const FolderPlace& shown, const FolderPlace& next) const override;
    void countMoved() override { emit countChanged(); }

private:
    std::filesystem::path home_;
    std::vector<std::string> recents_;
    std::filesystem::path shown_;
};

} // namespace korvanta::app
